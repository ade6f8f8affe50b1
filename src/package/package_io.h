// Bounded random access to the bytes of a package: a file on disk (opened with
// reading and writing by others allowed, since the stub reads its own running
// executable) or a buffer in memory. Every read names an exact range and fails
// when the range passes the end, so a damaged length can never read outside
// the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Total size in bytes (0 when not open).
    virtual uint64_t Size() const = 0;
    // Reads exactly `n` bytes at `offset` into `out` (replacing it). False,
    // with `out` empty, when the range passes the end or the read fails.
    virtual bool ReadAt(uint64_t offset, size_t n, std::string& out) = 0;
    // Reads up to `n` bytes at `offset` into `buf`; the count read (0 at or
    // past the end, or on failure).
    virtual size_t ReadSome(uint64_t offset, size_t n, char* buf) = 0;
};

// A view of bytes in memory; the bytes must outlive the source.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::string& bytes) : bytes_(&bytes) {}
    uint64_t Size() const override { return bytes_->size(); }
    bool ReadAt(uint64_t offset, size_t n, std::string& out) override;
    size_t ReadSome(uint64_t offset, size_t n, char* buf) override;

private:
    const std::string* bytes_;
};

// A regular file opened for reading, other readers and writers allowed.
class FileSource : public ByteSource {
public:
    FileSource() = default;
    explicit FileSource(const std::string& path) { Open(path); }
    ~FileSource() override { Close(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // False when the path names no readable regular file.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, size_t n, std::string& out) override;
    size_t ReadSome(uint64_t offset, size_t n, char* buf) override;

private:
    void* handle_ = nullptr;  // HANDLE on Windows, FILE* elsewhere
    uint64_t size_ = 0;
};

// Little-endian words of a byte buffer.
inline uint32_t LoadLE32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void StoreLE32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace kx
