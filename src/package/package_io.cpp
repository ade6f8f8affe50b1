/*
 * Implements the two byte sources the package readers use: MemorySource reads from a string it
 * points to, and FileSource reads a file opened through the Win32 API on Windows or stdio
 * elsewhere. FileSource records the size at Open and checks every range against that size, so a
 * file that grows later is read only up to it. In FileSource, ReadAt is built on ReadSome and
 * demands the full count, while ReadSome returns whatever a clamped read yields.
 */
#include "package/package_io.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <cstdio>
#endif

namespace kx {

bool MemorySource::ReadAt(uint64_t offset, size_t n, std::string& out) {
    out.clear();
    const uint64_t size = bytes_->size();
    // Written as n > size - offset rather than offset + n > size, so a huge n cannot wrap around;
    // offset == size with n == 0 succeeds with an empty result.
    if (offset > size || n > size - offset) return false;
    out.assign(*bytes_, size_t(offset), n);
    return true;
}

size_t MemorySource::ReadSome(uint64_t offset, size_t n, char* buf) {
    const uint64_t size = bytes_->size();
    if (offset >= size) return 0;
    // Clamps to the bytes left: reading 5 bytes at offset 8 of a 10-byte buffer copies 2.
    const size_t count = size_t(std::min<uint64_t>(n, size - offset));
    std::memcpy(buf, bytes_->data() + offset, count);
    return count;
}

#ifdef _WIN32

bool FileSource::Open(const std::string& path) {
    // Any handle already held is released first, so one source can be reopened on another file.
    Close();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // A failed size query closes the handle, so the source stays closed with Size at 0.
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        CloseHandle(h);
        return false;
    }
    handle_ = h;
    size_ = uint64_t(size.QuadPart);
    return true;
}

void FileSource::Close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    size_ = 0;
}

size_t FileSource::ReadSome(uint64_t offset, size_t n, char* buf) {
    if (!handle_ || offset >= size_) return 0;
    LARGE_INTEGER pos;
    pos.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(static_cast<HANDLE>(handle_), pos, nullptr, FILE_BEGIN)) return 0;
    size_t total = 0;
    while (total < n) {
        // ReadFile takes a DWORD count, so reads go in chunks of at most 1 MiB; a zero-byte read
        // stops the loop and the shorter total is returned.
        const DWORD want = DWORD(std::min<size_t>(n - total, 1u << 20));
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), buf + total, want, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

#else

bool FileSource::Open(const std::string& path) {
    Close();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st;
    // Directories and other non-regular files are refused, as is a negative size.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        std::fclose(f);
        return false;
    }
    handle_ = f;
    size_ = uint64_t(st.st_size);
    return true;
}

void FileSource::Close() {
    if (handle_) std::fclose(static_cast<FILE*>(handle_));
    handle_ = nullptr;
    size_ = 0;
}

size_t FileSource::ReadSome(uint64_t offset, size_t n, char* buf) {
    if (!handle_ || offset >= size_) return 0;
    FILE* f = static_cast<FILE*>(handle_);
    if (fseeko(f, off_t(offset), SEEK_SET) != 0) return 0;
    return std::fread(buf, 1, n, f);
}

#endif

bool FileSource::ReadAt(uint64_t offset, size_t n, std::string& out) {
    out.clear();
    if (!handle_ || offset > size_ || n > size_ - offset) return false;
    out.resize(n);
    // A zero-length read inside the file succeeds without touching the buffer, so &out[0] is never
    // taken on an empty string.
    if (n == 0) return true;
    // A short count, as from a file truncated after Open, empties out and fails, so ReadAt never
    // returns fewer bytes than asked.
    if (ReadSome(offset, n, &out[0]) != n) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace kx
