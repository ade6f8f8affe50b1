// WinINet binding and the error-page check on real files in the Wine prefix.
// Downloads against a real server are the scenarios of test_download.py.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "net/inethttp.h"
#include "sys/files.h"

namespace kx {
namespace {

class NetHttpWin : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH + 1] = {0};
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        dir_ = std::string(temp) + "kx_net_http_" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
    }
    void TearDown() override { DeleteTree(dir_, true); }
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
    // The names of the folder's files, each followed by ";".
    std::string FileNames() const {
        std::string names;
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA(Path("*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names += std::string(found.cFileName) + ";";
        } while (FindNextFileA(find, &found));
        FindClose(find);
        return names;
    }

    std::string dir_;
};

TEST_F(NetHttpWin, ErrorPageCheckReadsTheFileBeforeTheContent) {
    const std::string page = "<html><head><title>Not here</title></head><body>IIS</body></html>";
    const std::string binary = std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(3000, 'x');
    ASSERT_TRUE(WriteFileText(Path("page.htm"), page));
    ASSERT_TRUE(WriteFileText(Path("setup.exe"), binary));
    // The title lies beyond the first 1000 bytes of the file.
    ASSERT_TRUE(WriteFileText(Path("late.htm"), std::string(1000, ' ') + "<title>404</title>"));

    struct Case {
        std::string file;
        std::string content;
        bool page;
    } cases[] = {
        {Path("page.htm"), "", true},
        {Path("page.htm"), binary, true},    // an existing file wins over the content
        {Path("setup.exe"), page, false},
        {Path("late.htm"), "", false},
        {Path("missing.htm"), page, true},   // no such file: the content counts
        {"", page, true},
        {"", binary, false},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksLikeHtmlErrorPage(c.file, c.content), c.page) << c.file;

    std::string message = "stale";
    HtmlErrorPageMessage(Path("setup.exe"), "", "http://h/setup.exe", message, true, "Bad Secret Token!");
    EXPECT_EQ(message, "Bad Secret Token!");
    HtmlErrorPageMessage(Path("page.htm"), "", "http://h/setup.exe", message, true, "Bad Secret Token!");
    EXPECT_EQ(message, HtmlErrorPageMessageText("http://h/setup.exe", "", false));
    HtmlErrorPageMessage("", page, "http://h/setup.exe", message, true, "");
    EXPECT_EQ(message, HtmlErrorPageMessageText("http://h/setup.exe", page, true));
    EXPECT_NE(message.find("IIS webserver"), std::string::npos);
}

TEST_F(NetHttpWin, ConnectedStateLoadsAndUnloadsWinInet) {
    UnloadWinInet();
    std::string text = "stale";
    EXPECT_TRUE(IsInternetConnected(text));  // a fresh prefix reports a connection
    EXPECT_EQ(text, "");
    EXPECT_NE(GetModuleHandleA("wininet.dll"), nullptr);
    UnloadWinInet();
    EXPECT_EQ(GetModuleHandleA("wininet.dll"), nullptr);
    // Loaded again on the next use.
    EXPECT_TRUE(IsInternetConnected());
    UnloadWinInet();
}

TEST_F(NetHttpWin, FailedConnectionClearsOutputsAndTouchesNothing) {
    // Nothing listens on port 1 of the loopback address.
    const std::string url = "http://127.0.0.1:1/setup.exe";

    EXPECT_EQ(HTTP_GetFileSize(url), -1);
    ASSERT_TRUE(WriteFileText(Path("setup.exe"), "good"));
    std::string error = "stale", memory = "stale";
    HTTP_DownloadFile_Incremental(nullptr, url, Path("setup.exe"), error, nullptr, memory);
    EXPECT_EQ(error, "Unable to open Internet Connection: " + url);
    EXPECT_EQ(memory, "");
    EXPECT_EQ(ReadFilePart(Path("setup.exe")), "good");
    EXPECT_EQ(FileNames(), "setup.exe;");  // no working file either
}

}  // namespace
}  // namespace kx
