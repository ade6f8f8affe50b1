// File entries of a package: the block walk over a package region, the header
// of an entry's content (name, DOS time, main-program mark), the inflate of
// a compressed entry, and the entry stream that hands out an entry's data in
// bounded pieces.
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

    // The same walk without holding a block whole: Begin checks the next
    // block's length as Next does and moves the walk past the block; Piece
    // then hands out its bytes in order, at most 64 KiB at a time, from a
    // buffer of the reader (valid until the next call). Piece gives false
    // when the block's bytes are used up (error empty) or cannot be read
    // (error set). A block need not be read to its end before the next Begin.
    bool Begin(int32_t& length, std::string& error);
    bool Piece(const char*& data, size_t& size, std::string& error);
    // Offset of the next block.
    uint64_t Position() const { return pos_; }
    uint64_t End() const { return end_; }
    // Number of blocks read so far.
    uint64_t BlocksRead() const { return blocks_; }
    bool Done() const { return done_; }

private:
    static constexpr size_t kReadPiece = 64 * 1024;
    // Makes the bytes at `offset` available: from the window of the last read
    // when they lie in it, else from a new read of at most kReadPiece bytes
    // (the pump runs after it). `got` (at most n) bytes are at `data`.
    bool Fetch(uint64_t offset, size_t n, const char*& data, size_t& got);

    std::unique_ptr<ByteSource> owned_;
    ByteSource* source_ = nullptr;
    uint64_t pos_ = 0, end_ = 0, blocks_ = 0;
    uint64_t piecePos_ = 0, pieceLeft_ = 0;  // the bytes of the block begun that Piece has not given
    std::string window_;                     // the last read, from windowPos_ on
    uint64_t windowPos_ = 0;
    uint64_t maxBlock_ = UINT64_MAX;
    bool done_ = true;
    std::function<void()> pump_;
};

// Reads one file entry in bounded memory: first its header (the content up
// to the first 0 byte), then its data in pieces of at most kEntryPiece bytes,
// inflated on the way when the entry is compressed. One stream serves every
// entry of an extraction, so its buffers and inflate state are made once.
class EntryStream {
public:
    static constexpr size_t kEntryPiece = 1u << 20;
    // Longest header accepted: a name and a command line, with room to spare.
    static constexpr size_t kMaxHeader = 64 * 1024;

    EntryStream();
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    // Starts on the block `reader` has just begun: `length` > 0 is a zlib
    // stream, <= 0 stored content. The content may be at most `maxContent`
    // bytes (header and data); more makes the entry damaged.
    void Start(PackageBlockReader& reader, int32_t length, uint64_t maxContent);
    // Reads the header and parses it (see ParseEntryContent); content without
    // a 0 byte is all header and has no data. False with an error text when
    // the entry is damaged or its header passes kMaxHeader bytes.
    bool ReadHeader(EntryHeader& header, std::string& error);
    // The next piece of data (valid until the next call). False at the end
    // of the entry (error empty) or when the entry turns out damaged (error
    // set): a compressed stream is damaged when zlib refuses it, when it ends
    // early or when it inflates to more than `maxContent` bytes; bytes after
    // the end of the stream are ignored.
    bool NextData(const char*& data, size_t& size, std::string& error);
    // Reads the rest of the entry without handing it out; false (error set)
    // when it is damaged.
    bool Drain(std::string& error);
    // Data bytes handed out (or drained) so far.
    uint64_t DataSize() const { return dataSize_; }

private:
    // Makes the next bytes of content pending; false at the end or on damage.
    bool Fill(std::string& error);

    PackageBlockReader* reader_ = nullptr;
    bool compressed_ = false;
    bool ended_ = true;       // no more content will come
    bool inflating_ = false;  // the inflate state belongs to this entry
    bool inputDone_ = false;  // the block's bytes are all given to zlib
    uint64_t maxContent_ = 0;
    uint64_t content_ = 0;    // content bytes produced so far
    uint64_t dataSize_ = 0;
    const char* pending_ = nullptr;  // content bytes produced and not yet handed out
    size_t pendingSize_ = 0;
    std::string out_;         // inflate output
    struct Inflater;
    std::unique_ptr<Inflater> z_;
};

}  // namespace kx
