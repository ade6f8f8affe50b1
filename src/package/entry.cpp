/*
 * Reads entries of a package made of length-prefixed blocks and unpacks their zlib data under size
 * limits. PackageBlockReader walks the blocks of a byte range in a file or in memory. It reads
 * through one window of kReadPiece bytes, so a block can be taken in pieces with Begin then Piece,
 * or whole with Next. EntryStream is started on a block just opened by Begin and reads its content
 * in order. ReadHeader takes the text up to the first 0 byte and hands it to ParseEntryContent.
 * NextData then yields the rest, raw or inflated. InflateEntry unpacks a whole buffer at once.
 */
#include "package/entry.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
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
    // Both signed and unsigned forms of the same bits are accepted: "-1" gives 0xFFFFFFFF, the
    // same as "4294967295", while "4294967296" or "-2147483649" give 0.
    if (v < INT32_MIN || v > int64_t(UINT32_MAX)) return 0;
    return uint32_t(v);
}

}  // namespace

// False only when no 0 byte exists. An empty header still returns true, with default fields and
// dataOffset 1. Any '*' in the header marks the entry as main.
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
    // A star inside the first item cuts the name there and keeps the item as mainLine: "abc*x"
    // gives the name "abc".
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
    // The first buffer is the input size rounded up to a multiple of 256, at least 256: 1000 input
    // bytes give 1024, and 0 give 256.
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
                // Input is fed in pieces of at most 1 GiB because avail_in is a uInt.
                const size_t chunk = std::min<size_t>(size - consumed, 1u << 30);
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + consumed));
                zs.avail_in = uInt(chunk);
                consumed += chunk;
            }
            // A full buffer doubles, by at least step, up to limit. With step 1024 and maxOut 3000
            // it grows 1024, 2048, 3001, and only a full 3001 fails here.
            if (have == out.size()) {
                if (out.size() >= limit) {
                    error = "Inflated data exceeds " + IntToStr(int64_t(maxOut)) + " bytes";
                    break;
                }
                const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(uint64_t(out.size()) * 2, step), limit);
                out.resize(size_t(grown));
                if (onGrow) onGrow();
            }
            // Capped because avail_out is a uInt.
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
    // A stream that ends exactly in the last byte of the limit + 1 buffer has still produced one
    // byte too many.
    if (ok && have > maxOut) {
        ok = false;
        error = "Inflated data exceeds " + IntToStr(int64_t(maxOut)) + " bytes";
    }
    // On failure the buffer is also released, so a refused large output keeps no memory.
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

// A file that cannot be opened leaves the reader done with no source, so Begin returns false
// without an error.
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

// The end is clamped to the source size. The start is only checked against it by Begin.
void PackageBlockReader::OpenSource(ByteSource& source, uint64_t start, uint64_t end) {
    source_ = &source;
    window_.clear();
    windowPos_ = 0;
    pieceLeft_ = 0;
    end_ = std::min(end, source.Size());
    pos_ = start;
    blocks_ = 0;
    done_ = false;
}

// Serves bytes from the window and refills it from offset when offset lies outside. The pointer
// stays valid until the next refill. got may be less than n at the window's end, so callers loop.
// pump_ runs after every refill.
bool PackageBlockReader::Fetch(uint64_t offset, size_t n, const char*& data, size_t& got) {
    data = nullptr;
    got = 0;
    if (offset < windowPos_ || offset >= windowPos_ + window_.size()) {
        const uint64_t size = source_->Size();
        if (offset >= size) return false;
        const size_t want = size_t(std::min<uint64_t>(kReadPiece, size - offset));
        window_.resize(kReadPiece);
        const size_t read = source_->ReadSome(offset, want, &window_[0]);
        window_.resize(read);
        windowPos_ = offset;
        if (pump_) pump_();
        if (read == 0) return false;
    }
    const size_t at = size_t(offset - windowPos_);
    data = window_.data() + at;
    got = std::min(n, window_.size() - at);
    return true;
}

bool PackageBlockReader::Begin(int32_t& length, std::string& error) {
    length = 0;
    error.clear();
    pieceLeft_ = 0;
    if (done_ || !source_) return false;
    // After the first block the walk ends when the rest can only be the trailer.
    if (blocks_ > 0 && (pos_ > end_ || end_ - pos_ < 75)) {
        done_ = true;
        return false;
    }
    char word[4];
    size_t have = 0;
    // The 4 bytes may straddle a window boundary, hence the loop.
    if (pos_ <= end_ && end_ - pos_ >= 4) {
        while (have < 4) {
            const char* p = nullptr;
            size_t got = 0;
            if (!Fetch(pos_ + have, 4 - have, p, got)) break;
            std::memcpy(word + have, p, got);
            have += got;
        }
    }
    if (have < 4) {
        done_ = true;
        error = "Block length at offset " + IntToStr(int64_t(pos_)) + " passes the end of the package";
        return false;
    }
    const int32_t l = int32_t(LoadLE32(word));
    // The sign is kept in length for the caller, and the block size is its absolute value: -100
    // and 100 both mean 100 bytes. INT32_MIN works too, since it is negated in 64 bits.
    const uint64_t n = l < 0 ? uint64_t(-int64_t(l)) : uint64_t(l);
    // end_ - pos_ >= 4 holds here, because a shorter rest failed above, so the subtraction cannot
    // wrap.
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
    length = l;
    // pos_ moves to the next length word now, so the next Begin skips any part of this block not
    // read by Piece.
    piecePos_ = pos_ + 4;
    pieceLeft_ = n;
    pos_ += 4 + n;
    ++blocks_;
    return true;
}

// Returns up to kReadPiece bytes of the current block. It returns false with an empty error once
// the block is used up.
bool PackageBlockReader::Piece(const char*& data, size_t& size, std::string& error) {
    data = nullptr;
    size = 0;
    error.clear();
    if (pieceLeft_ == 0) return false;
    size_t got = 0;
    if (!Fetch(piecePos_, size_t(std::min<uint64_t>(pieceLeft_, kReadPiece)), data, got)) {
        error = "Cannot read the block at offset " + IntToStr(int64_t(piecePos_));
        pieceLeft_ = 0;
        done_ = true;
        return false;
    }
    size = got;
    piecePos_ += got;
    pieceLeft_ -= got;
    return true;
}

bool PackageBlockReader::Next(int32_t& length, std::string& bytes, std::string& error) {
    bytes.clear();
    if (!Begin(length, error)) return false;
    const uint64_t n = pieceLeft_;
    try {
        // A huge n can throw here. That is reported as a memory error and ends the walk.
        bytes.reserve(size_t(n));
    } catch (const std::exception&) {
        length = 0;
        done_ = true;
        error = "Not enough memory for a block of " + IntToStr(int64_t(n)) + " bytes";
        return false;
    }
    const char* data = nullptr;
    size_t size = 0;
    while (Piece(data, size, error)) bytes.append(data, size);
    if (!error.empty()) {
        bytes.clear();
        length = 0;
        // The block's offset is recovered from pos_, which Begin already moved past the length
        // word and the n data bytes.
        error = "Cannot read the block at offset " + IntToStr(int64_t(pos_ - 4 - n));
        return false;
    }
    return true;
}

// --- entry stream -----------------------------------------------------------------

struct EntryStream::Inflater {
    z_stream zs{};
    // Set once inflateInit succeeded, so later entries reset the stream and the destructor ends
    // it.
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
};

EntryStream::EntryStream() : z_(new Inflater) {}
EntryStream::~EntryStream() = default;

// Must follow the reader's Begin that returned length. A positive length means zlib data, while
// zero or negative means raw bytes. Nothing is read here.
void EntryStream::Start(PackageBlockReader& reader, int32_t length, uint64_t maxContent) {
    reader_ = &reader;
    compressed_ = length > 0;
    ended_ = false;
    maxContent_ = maxContent;
    content_ = 0;
    dataSize_ = 0;
    pending_ = nullptr;
    pendingSize_ = 0;
    inflating_ = false;
    inputDone_ = false;
}

// Makes pending_ the next chunk of content. Raw entries point straight into the reader's window.
// Compressed ones inflate into out_ until it is full or the stream ends. False with an empty error
// means the content is over.
bool EntryStream::Fill(std::string& error) {
    error.clear();
    pending_ = nullptr;
    pendingSize_ = 0;
    if (ended_) return false;
    if (!compressed_) {
        const char* data = nullptr;
        size_t size = 0;
        if (!reader_->Piece(data, size, error)) {
            ended_ = true;
            return false;
        }
        pending_ = data;
        pendingSize_ = size;
        content_ += size;
        return true;
    }
    z_stream& zs = z_->zs;
    if (!inflating_) {
        // First piece of this entry: a fresh stream (the state of the last
        // entry is reset, not made again).
        const int r = z_->ready ? inflateReset(&zs) : inflateInit(&zs);
        if (r != Z_OK) {
            ended_ = true;
            error = "Inflate cannot start";
            return false;
        }
        z_->ready = true;
        inflating_ = true;
        inputDone_ = false;
        zs.next_in = nullptr;
        zs.avail_in = 0;
    }
    if (out_.size() != kEntryPiece) out_.resize(kEntryPiece);
    zs.next_out = reinterpret_cast<Bytef*>(&out_[0]);
    zs.avail_out = uInt(out_.size());
    for (;;) {
        // Input is pulled only when the last piece is used up. An empty error from Piece means the
        // block is finished.
        if (zs.avail_in == 0 && !inputDone_) {
            const char* data = nullptr;
            size_t size = 0;
            if (reader_->Piece(data, size, error)) {
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
                zs.avail_in = uInt(size);
            } else if (!error.empty()) {
                ended_ = true;
                return false;
            } else {
                inputDone_ = true;
            }
        }
        const int r = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = out_.size() - zs.avail_out;
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) {
            ended_ = true;
            error = std::string("Compressed data is damaged") + (zs.msg ? std::string(": ") + zs.msg : "");
            return false;
        }
        if (r == Z_MEM_ERROR) {
            ended_ = true;
            error = "Not enough memory to inflate";
            return false;
        }
        // The allowance is what maxContent_ leaves after content_. With a maximum of 100 and 90
        // already given, producing 20 bytes fails.
        if (produced > maxContent_ - std::min(content_, maxContent_)) {
            ended_ = true;
            error = "Inflated data exceeds " + IntToStr(int64_t(maxContent_)) + " bytes";
            return false;
        }
        // Bytes after the end of the stream are ignored.
        if (r == Z_STREAM_END) ended_ = true;
        if (ended_ || zs.avail_out == 0) {
            // The end was reached with nothing new, which reports the end of content.
            if (produced == 0) return false;
            pending_ = out_.data();
            pendingSize_ = produced;
            content_ += produced;
            return true;
        }
        // Room is left, so zlib wants input: there must be more.
        if (zs.avail_in == 0 && inputDone_) {
            ended_ = true;
            error = "Compressed data ends early";
            return false;
        }
    }
}

bool EntryStream::ReadHeader(EntryHeader& header, std::string& error) {
    header = EntryHeader();
    error.clear();
    std::string text;
    for (;;) {
        // An end of content with no error before any 0 byte falls to the branch below.
        if (pendingSize_ == 0 && !Fill(error)) {
            if (!error.empty()) return false;
            // No 0 byte: the content is all header and there is no data.
            size_t offset = 0;
            // The 0 byte is added so ParseEntryContent accepts the text.
            ParseEntryContent(text + std::string(1, '\0'), header, offset);
            return true;
        }
        const char* zero = static_cast<const char*>(std::memchr(pending_, 0, pendingSize_));
        const size_t take = zero ? size_t(zero - pending_) : pendingSize_;
        // Checked before appending, so the header text never grows past kMaxHeader.
        if (text.size() + take > kMaxHeader) {
            error = "The name of the entry passes " + IntToStr(int64_t(kMaxHeader)) + " bytes";
            return false;
        }
        text.append(pending_, take);
        if (zero) {
            // The bytes after the 0 stay pending, and NextData returns them first.
            pending_ = zero + 1;
            pendingSize_ -= take + 1;
            size_t offset = 0;
            text += '\0';
            ParseEntryContent(text, header, offset);
            return true;
        }
        pendingSize_ = 0;
    }
}

bool EntryStream::NextData(const char*& data, size_t& size, std::string& error) {
    data = nullptr;
    size = 0;
    error.clear();
    // Data left over by ReadHeader is handed out before anything new is filled.
    if (pendingSize_ == 0 && !Fill(error)) return false;
    data = pending_;
    size = pendingSize_;
    dataSize_ += size;
    pendingSize_ = 0;
    return true;
}

// Reads and drops the rest of the content. Returns true when it ended without an error.
bool EntryStream::Drain(std::string& error) {
    const char* data = nullptr;
    size_t size = 0;
    while (NextData(data, size, error)) {
    }
    return error.empty();
}

}  // namespace kx
