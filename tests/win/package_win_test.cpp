// The package reader on Windows: drive cluster sizes and reading a package
// file that another handle holds open for writing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "../unit/package_fixture.h"
#include "package/entry.h"
#include "package/packx.h"

using namespace kx;
using namespace kx::testpkg;

namespace {

// The process id in the name keeps concurrent runs from sharing a file.
std::string TempFile(const char* name) {
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "kx_pkgwin_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// The trailer words hold 100, 200 … 900, so the tests can tell which word RequiredSpace picked.
// The nine bytes of "signature" follow the package end.
std::string SamplePackage() {
    PackageLayout l;
    l.headerBlocks = {"|English|", "|http://u|App.exe.info|Agent.exe|T|1|", "|base|Setup.exe|0|T|42|"};
    l.entries = {StoredEntry(EntryContent("Engine.exe*", "0", "engine"))};
    for (int k = 0; k < 9; ++k) l.trailer.space[k] = 100u * uint32_t(k + 1);
    l.afterEnd = "signature";
    return BuildPackage(l);
}

}  // namespace

TEST(PackageWin, RequiredSpaceUsesTheDriveClusterSize) {
    TGFileInfo info;
    info.CreateFromBytes(SamplePackage());
    ASSERT_TRUE(info.HasPackage());

    DWORD spc = 0, bps = 0, freeClusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &total));
    ASSERT_EQ(spc * bps, 4096u) << "drive C: of the test prefix has 4096-byte clusters";
    // 4096-byte clusters: word 4.
    EXPECT_EQ(info.RequiredSpace("C:\\users\\somewhere\\deeper"), 500.0);
    // A lower-case drive root resolves to the same drive, so it also reads word 4.
    EXPECT_EQ(info.RequiredSpace("c:\\"), 500.0);
    // No drive whose cluster size can be read: word 0.
    EXPECT_EQ(info.RequiredSpace("\\\\nohost\\share\\dir"), 100.0);
    // An empty path has no drive either and falls back to word 0.
    EXPECT_EQ(info.RequiredSpace(""), 100.0);
}

TEST(PackageWin, ReadsPackageHeldOpenForWriting) {
    const std::string path = TempFile("held.exe");
    const std::string bytes = SamplePackage();
    // Another handle writes the file and keeps it open, allowing readers only.
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    // Flushing puts the bytes on disk before other handles read them.
    FlushFileBuffers(writer);

    // A reader that denies writing cannot open it while the writer holds it.
    HANDLE strict = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // This open fails because it denies the write access the writer holds. The reads below
    // succeed, so the package reader's opens must share write access.
    EXPECT_EQ(strict, INVALID_HANDLE_VALUE);
    if (strict != INVALID_HANDLE_VALUE) CloseHandle(strict);

    TGFileInfo info(path);
    EXPECT_TRUE(info.HasPackage());
    EXPECT_TRUE(info.HeaderComplete());
    // The name comes from "App.exe.info" in the second header block: cut at the first dot, then
    // ".original" is added.
    EXPECT_EQ(info.OriginalFileName(), "App.original");
    // 42 is the last field of the third header block.
    EXPECT_EQ(info.SetupFileSize(), 42);
    PackageTrailer t;
    EXPECT_TRUE(ReadPackageTrailer(path, t));
    EXPECT_EQ(t.magic, kPackageMagic);
    // The end lies before the nine bytes of "signature".
    EXPECT_EQ(GetPackageEndOfFile(path), bytes.size() - 9);
    EXPECT_TRUE(IsPeFileAt(path));
    // Reading the file and hashing the byte string give the same sum for the same 74.
    EXPECT_EQ(PackageChecksum(path, 74), PackageChecksumOfBytes(bytes, 74));

    PackageBlockReader r;
    std::string error;
    // The reader is bounded by the entries' start and the package end, so the signature bytes are
    // never read as a block.
    ASSERT_TRUE(r.Open(path, info.EntriesStart(), GetPackageEndOfFile(path), error)) << error;
    int32_t len = 0;
    std::string block;
    ASSERT_TRUE(r.Next(len, block, error)) << error;
    EntryHeader h;
    size_t offset = 0;
    // ParseEntryContent leaves offset at the start of the entry's payload.
    ASSERT_TRUE(ParseEntryContent(block, h, offset));
    EXPECT_EQ(h.mainLine, "Engine.exe*");
    EXPECT_EQ(block.substr(offset), "engine");

    CloseHandle(writer);
    DeleteFileA(path.c_str());
}

TEST(PackageWin, ReadsOwnRunningExecutable) {
    char self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    TGFileInfo info(self);
    // The running test executable carries no package and therefore lists no agents.
    EXPECT_FALSE(info.HasPackage());
    EXPECT_TRUE(info.AgentList().empty());
}

TEST(PackageWin, PackageEndAboveFourGiB) {
    // Stub and header blocks, a hole standing for 4 GiB of entries (sparse on
    // the test machine's file system), then the trailer: the package end needs
    // the high word at 248 and 64-bit seeks in this 32-bit process.
    PackageLayout l;
    l.headerBlocks = {"|English|", "|http://u|Big.info|Agent.exe|T|0|"};
    std::string head = BuildPackage(l);
    // The built package ends with its 74-byte trailer, since nothing follows it here. The trailer
    // is cut off and written again at the far end of the file.
    const std::string trailer = head.substr(head.size() - 74);
    head.resize(head.size() - 74);
    // total is 4 GiB plus 1 MiB, that is 4,296,015,872 bytes: the high word 1 goes at 248 and the
    // low word 1,048,576 at 252.
    const uint64_t total = (4ull << 30) + (1u << 20);
    Put32(head, 248, uint32_t(total >> 32));
    Put32(head, 252, uint32_t(total));

    const std::string path = TempFile("big.exe");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, head.data(), DWORD(head.size()), &written, nullptr));
    LARGE_INTEGER at;
    // The trailer is written at total − 74, so the file ends exactly at total. Between the header
    // and the trailer there is only a hole.
    at.QuadPart = LONGLONG(total - 74);
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(WriteFile(h, trailer.data(), 74, &written, nullptr));
    CloseHandle(h);

    // An end above 4 GiB comes back whole, not cut to 32 bits.
    EXPECT_EQ(GetPackageEndOfFile(path), total);
    TGFileInfo info(path);
    EXPECT_TRUE(info.HasPackage());
    EXPECT_TRUE(info.HeaderComplete());
    EXPECT_EQ(info.TrailerOffset(), total - 74);
    EXPECT_EQ(info.InfoFileName(), "Big.info");
    // For this file the checksum call gives kChecksumOff, not a computed sum.
    EXPECT_EQ(PackageChecksum(path, 74), kChecksumOff);
    DeleteFileA(path.c_str());
}
