// File entries of a package: the block walk over a package region, the header
// of an entry's content (name, DOS time, main-program mark) and the inflate of
// a compressed entry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kx {

class ByteSource;

// Header of a file entry's content: a delimited list (name, time), then a 0 byte, then data.
struct EntryHeader {
    std::string header;    // the text before the first 0 byte
    std::string name;      // item 0, cut before any "*"
    uint32_t dosTime = 0;  // item 1 as a number (0 when empty or not a number)
    bool isMain = false;   // the header or the name carried "*"
    std::string mainLine;  // the text that marks the program to start: the name with its "*" and
                           // parameters when the name holds "*", else the whole header when it
                           // holds "*", else empty
};

// Splits content; false when there is no 0 byte. dataOffset is the first data byte.
// When the name carries "*" the main line is the name with its "*" and
// parameters; when only some other part of the header carries "*" it is the
// whole header. Without "*" the main line is empty.
bool ParseEntryContent(const std::string& content, EntryHeader& header, size_t& dataOffset);

// Inflates one zlib stream (RFC 1950). False with an error text when the data is damaged,
// the stream ends early, or the output would pass maxOut bytes. Grows the output geometrically.
// `onGrow`, when given, is called each time the output buffer grows (the stub
// services its message queue there). Bytes after the end of the stream are ignored.
bool InflateEntry(const char* data, size_t size, uint64_t maxOut, std::string& out, std::string& error,
                  const std::function<void()>& onGrow = nullptr);

// Walks the blocks of a package region [start, end): each block is a signed
// 32-bit length L then |L| bytes (L > 0: a zlib stream; L <= 0: stored bytes).
// One block is always read; after it the walk stops when fewer than 75 bytes
// remain before `end` (the 74-byte trailer cannot hold another block). A block
// whose bytes would pass `end` is refused with an error.
class PackageBlockReader {
public:
    PackageBlockReader();
    ~PackageBlockReader();
    PackageBlockReader(const PackageBlockReader&) = delete;
    PackageBlockReader& operator=(const PackageBlockReader&) = delete;

    // Opens a file (with reading and writing by others allowed); `end` is
    // clipped to the file size. False with an error text when it cannot be opened.
    bool Open(const std::string& path, uint64_t start, uint64_t end, std::string& error);
    // Walks bytes in memory; they must outlive the reader.
    void OpenBytes(const std::string& bytes, uint64_t start, uint64_t end);
    // Walks any byte source; it must outlive the reader.
    void OpenSource(ByteSource& source, uint64_t start, uint64_t end);

    // Largest |L| accepted (default: no limit beyond `end`).
    void SetMaxBlock(uint64_t maxBlock) { maxBlock_ = maxBlock; }
    // Called after each read of at most 64 KiB of block bytes.
    void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Reads the next block. False at the end of the walk (error empty) or on a
    // damaged block (error set; the walk then stays at its end).
    bool Next(int32_t& length, std::string& bytes, std::string& error);
    // Offset of the next block.
    uint64_t Position() const { return pos_; }
    uint64_t End() const { return end_; }
    // Number of blocks read so far.
    uint64_t BlocksRead() const { return blocks_; }
    bool Done() const { return done_; }

private:
    std::unique_ptr<ByteSource> owned_;
    ByteSource* source_ = nullptr;
    uint64_t pos_ = 0, end_ = 0, blocks_ = 0;
    uint64_t maxBlock_ = UINT64_MAX;
    bool done_ = true;
    std::function<void()> pump_;
};

}  // namespace kx
