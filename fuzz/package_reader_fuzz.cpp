// Feeds arbitrary bytes to the package reader as a whole package file: the
// trailer and header blocks, the accessors, the block walk over the entries,
// entry headers and the inflate of every compressed block, and the checksum.
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/entry.h"
#include "package/package_io.h"
#include "package/packx.h"

using namespace kx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);

    TGFileInfo info;
    info.CreateFromBytes(file);
    PackageTrailer trailer;
    ReadPackageTrailerFromBytes(file, trailer);
    const uint64_t end = GetPackageEnd(file);
    if (end > file.size()) __builtin_trap();  // a package end is never past the file

    // Accessors over whatever the header blocks hold.
    volatile size_t sink = 0;
    sink = sink + info.UpdateBaseUrl().size() + info.InfoFileName().size() + info.OriginalFileName().size() +
           info.AgentExeName().size() + info.PackageToken(true).size() + info.SetupBaseUrl().size() +
           info.SetupFileName().size() + info.SetupToken(true).size() + size_t(info.SetupFileSize()) +
           size_t(info.RunHidden()) + size_t(info.AlwaysDownload()) + size_t(info.SameSetupToken(info));
    for (uint32_t cluster = 256; cluster <= 131072; cluster *= 2)
        sink = sink + size_t(info.RequiredSpaceForCluster(cluster));
    sink = sink + PackageChecksumOfBytes(file, trailer.size);
    std::string token, body;
    SplitInformText(file, token, body);
    if (body.size() > file.size()) __builtin_trap();

    // Walk the blocks as extraction does: from the start offset (header blocks
    // and entries) to the package end.
    MemorySource source(file);
    PackageBlockReader reader;
    reader.OpenSource(source, info.HasPackage() ? info.Trailer().start : 0, PackageRegionEnd(source));
    reader.SetMaxBlock(1u << 20);
    int32_t length = 0;
    std::string bytes, error;
    int blocks = 0;
    while (blocks < 64 && reader.Next(length, bytes, error)) {
        ++blocks;
        if (reader.Position() > file.size()) __builtin_trap();
        std::string content;
        if (length > 0) {
            if (!InflateEntry(bytes.data(), bytes.size(), 1u << 16, content, error)) {
                if (error.empty() || !content.empty()) __builtin_trap();
                continue;
            }
            if (content.size() > (1u << 16)) __builtin_trap();
        } else {
            content = bytes;
        }
        EntryHeader header;
        size_t offset = 0;
        if (ParseEntryContent(content, header, offset) && offset > content.size()) __builtin_trap();
    }
    // The raw input as one zlib stream too.
    std::string out;
    InflateEntry(file.data(), file.size(), 1u << 16, out, error);
    // And as entry content.
    EntryHeader header;
    size_t offset = 0;
    ParseEntryContent(file, header, offset);
    return 0;
}
