#include "package/entry.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "package/package_io.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

// --- entry header -----------------------------------------------------------------

namespace {

// The DOS date-time item: decimal, either unsigned or as the signed 32-bit
// value of the same bits; anything else is 0.
uint32_t ParseDosTime(const std::string& text) {
    int64_t v = 0;
    if (!TryStrToInt64(text, v)) return 0;
    if (v < INT32_MIN || v > int64_t(UINT32_MAX)) return 0;
    return uint32_t(v);
}

}  // namespace

bool ParseEntryContent(const std::string& content, EntryHeader& header, size_t& dataOffset) {
    header = EntryHeader();
    dataOffset = 0;
    const size_t zero = content.find('\0');
    if (zero == std::string::npos) return false;
    dataOffset = zero + 1;
    header.header = content.substr(0, zero);
    if (header.header.empty()) return true;
    if (header.header.find('*') != std::string::npos) {
        header.isMain = true;
        header.mainLine = header.header;
    }
    header.name = SUB::Item(header.header, 0);
    header.dosTime = ParseDosTime(SUB::Item(header.header, 1));
    const size_t star = header.name.find('*');
    if (star != std::string::npos) {
        header.mainLine = header.name;
        header.name.erase(star);
    }
    return true;
}

// --- inflate ----------------------------------------------------------------------

bool InflateEntry(const char* data, size_t size, uint64_t maxOut, std::string& out, std::string& error,
                  const std::function<void()>& onGrow) {
    out.clear();
    error.clear();
    // The output may reach maxOut + 1 bytes: one byte more proves the limit is passed.
    const uint64_t limit = std::min<uint64_t>(maxOut, uint64_t(out.max_size()) - 1) + 1;
    const uint64_t step = std::max<uint64_t>(256, (uint64_t(size) + 255) / 256 * 256);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        error = "Inflate cannot start";
        return false;
    }
    size_t consumed = 0;  // input bytes handed to zlib
    size_t have = 0;      // output bytes produced
    bool ok = false;
    try {
        out.resize(size_t(std::min(step, limit)));
        for (;;) {
            if (zs.avail_in == 0 && consumed < size) {
                const size_t chunk = std::min<size_t>(size - consumed, 1u << 30);
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
                zs.avail_in = uInt(chunk);
                consumed += chunk;
            }
            if (have == out.size()) {
                if (out.size() >= limit) {
                    error = "Inflated data exceeds " + IntToStr(int64_t(maxOut)) + " bytes";
                    break;
                }
                const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(uint64_t(out.size()) * 2, step), limit);
                out.resize(size_t(grown));
                if (onGrow) onGrow();
            }
            const size_t room = std::min<size_t>(out.size() - have, UINT_MAX);
            zs.next_out = reinterpret_cast<Bytef*>(&out[have]);
            zs.avail_out = uInt(room);
            const int r = inflate(&zs, Z_NO_FLUSH);
            have += room - zs.avail_out;
            if (r == Z_STREAM_END) {
                ok = true;
                break;
            }
            if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) {
                error = std::string("Compressed data is damaged") + (zs.msg ? std::string(": ") + zs.msg : "");
                break;
            }
            if (r == Z_MEM_ERROR) {
                error = "Not enough memory to inflate";
                break;
            }
            // Z_OK or Z_BUF_ERROR: more output room or more input is needed.
            if (zs.avail_out > 0 && zs.avail_in == 0 && consumed >= size) {
                error = "Compressed data ends early";
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        error = "Not enough memory to inflate";
        ok = false;
    }
    inflateEnd(&zs);
    if (ok && have > maxOut) {
        ok = false;
        error = "Inflated data exceeds " + IntToStr(int64_t(maxOut)) + " bytes";
    }
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    out.resize(have);
    return true;
}

// --- block walk -------------------------------------------------------------------

PackageBlockReader::PackageBlockReader() = default;
PackageBlockReader::~PackageBlockReader() = default;

bool PackageBlockReader::Open(const std::string& path, uint64_t start, uint64_t end, std::string& error) {
    error.clear();
    auto file = std::make_unique<FileSource>();
    if (!file->Open(path)) {
        owned_.reset();
        source_ = nullptr;
        done_ = true;
        error = "Cannot open " + path;
        return false;
    }
    owned_ = std::move(file);
    OpenSource(*owned_, start, end);
    return true;
}

void PackageBlockReader::OpenBytes(const std::string& bytes, uint64_t start, uint64_t end) {
    owned_ = std::make_unique<MemorySource>(bytes);
    OpenSource(*owned_, start, end);
}

void PackageBlockReader::OpenSource(ByteSource& source, uint64_t start, uint64_t end) {
    source_ = &source;
    end_ = std::min(end, source.Size());
    pos_ = start;
    blocks_ = 0;
    done_ = false;
}

bool PackageBlockReader::Next(int32_t& length, std::string& bytes, std::string& error) {
    length = 0;
    bytes.clear();
    error.clear();
    if (done_ || !source_) return false;
    // After the first block the walk ends when the rest can only be the trailer.
    if (blocks_ > 0 && (pos_ > end_ || end_ - pos_ < 75)) {
        done_ = true;
        return false;
    }
    std::string word;
    if (pos_ > end_ || end_ - pos_ < 4 || !source_->ReadAt(pos_, 4, word)) {
        done_ = true;
        error = "Block length at offset " + IntToStr(int64_t(pos_)) + " passes the end of the package";
        return false;
    }
    const int32_t l = int32_t(LoadLE32(word.data()));
    const uint64_t n = l < 0 ? uint64_t(-int64_t(l)) : uint64_t(l);
    if (n > end_ - pos_ - 4) {
        done_ = true;
        error = "Block of " + IntToStr(int64_t(n)) + " bytes at offset " + IntToStr(int64_t(pos_)) +
                " passes the end of the package";
        return false;
    }
    if (n > maxBlock_) {
        done_ = true;
        error = "Block of " + IntToStr(int64_t(n)) + " bytes at offset " + IntToStr(int64_t(pos_)) +
                " is larger than " + IntToStr(int64_t(maxBlock_)) + " bytes";
        return false;
    }
    try {
        bytes.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        bytes.clear();
        done_ = true;
        error = "Not enough memory for a block of " + IntToStr(int64_t(n)) + " bytes";
        return false;
    }
    uint64_t done = 0;
    while (done < n) {
        const size_t piece = size_t(std::min<uint64_t>(n - done, 65536));
        if (source_->ReadSome(pos_ + 4 + done, piece, &bytes[size_t(done)]) != piece) {
            bytes.clear();
            done_ = true;
            error = "Cannot read the block at offset " + IntToStr(int64_t(pos_));
            return false;
        }
        done += piece;
        if (pump_) pump_();
    }
    length = l;
    pos_ += 4 + n;
    ++blocks_;
    return true;
}

}  // namespace kx
