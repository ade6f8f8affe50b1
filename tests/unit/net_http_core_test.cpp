// Portable rules of the HTTP download: names, scheme rule, user-name split,
// pieces, pacing of the read loop, the end-of-download decision and the HTML
// error-page check.
#include <gtest/gtest.h>

#include "net/download_abort.h"
#include "net/download_pace.h"
#include "net/inethttp.h"

using namespace kx;

TEST(NetHttpNames, DisplayNameIsTheLastUrlPart) {
    EXPECT_EQ(DownloadDisplayName("http://example.test/dir/Setup.exe"), "Setup.exe");
    EXPECT_EQ(DownloadDisplayName("http://example.test/dir/"), "");
    EXPECT_EQ(DownloadDisplayName("host\\a\\b.zip"), "b.zip");
    EXPECT_EQ(DownloadDisplayName("plain"), "plain");
}

TEST(NetHttpNames, WorkingFileCarriesSizePlusDateAsUnsignedSum) {
    EXPECT_EQ(DownloadWorkingFileName("C:\\t\\Setup.exe", 25, 0), "C:\\t\\Setup.exe.25");
    // 2026-12-12 10:20:30 packed, plus the size.
    const uint32_t dos = (46u << 25) | (12u << 21) | (12u << 16) | (10u << 11) | (20u << 5) | 15u;
    EXPECT_EQ(DownloadWorkingFileName("x", 1000, dos), "x." + std::to_string(dos + 1000u));
    // The sum wraps around in 32 bits (an unknown length 0xFFFFFFFF plus a date).
    EXPECT_EQ(DownloadWorkingFileName("x", 0xFFFFFFFFu, 5), "x.4");
    // Another date of the same size gives another name.
    EXPECT_NE(DownloadWorkingFileName("x", 1000, dos), DownloadWorkingFileName("x", 1000, dos + 1));
}

TEST(NetHttpNames, WorkingFileMatchNeverTakesTheTarget) {
    struct Case {
        const char* target;
        const char* candidate;
        bool match;
    } cases[] = {
        {"Setup.exe", "Setup.exe.12345", true}, {"Setup.exe", "SETUP.EXE.1", true},
        {"Setup.exe", "Setup.exe", false},      {"Setup.exe", "Setup.exe.", false},
        {"Setup.exe", "Setup.exe1", false},     {"Setup.exe", "Other.exe.1", false},
        {"", ".1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDownloadWorkingFile(c.target, c.candidate), c.match) << c.candidate;
}

TEST(NetHttpUrls, SchemeRule) {
    struct Case {
        const char* url;
        const char* request;
    } cases[] = {
        {"http://h/a.exe", "http://h/a.exe"},
        {"HTTP://h/a.exe", "HTTP://h/a.exe"},
        {"127.0.0.1:8080/dir/a.exe", "http://127.0.0.1:8080/dir/a.exe"},
        {"https://h/a.exe", "https://h/a.exe"},   // used as it stands
        {"HTTPS://h/a.exe", "HTTPS://h/a.exe"},
        {"ftp://h/a.exe", "http://ftp://h/a.exe"},  // only HTTP is spoken
        {"x/y?u=http://z", "x/y?u=http://z"},       // "http://" anywhere counts
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadRequestUrl(c.url), c.request) << c.url;
}

TEST(NetHttpUrls, UserNameSplit) {
    struct Case {
        const char* url;
        const char* host;
        const char* path;
        int port;
        bool secure;
    } cases[] = {
        {"http://example.test/dir/a.exe", "example.test", "dir/a.exe", 80, false},
        {"example.test/a.exe", "example.test", "a.exe", 80, false},
        {"http://127.0.0.1:8765/a.exe", "127.0.0.1", "a.exe", 8765, false},
        {"https://example.test/a.exe", "example.test", "a.exe", 443, true},
        {"https://example.test:8443/a", "example.test", "a", 8443, true},
        {"HTTP://example.test/", "example.test", "", 80, false},
        {"http://example.test", "", "", 80, false},  // no "/" after the host
        {"http://h:0/a", "h:0", "a", 80, false},     // not a port: stays in the host
        {"http://h:65536/a", "h:65536", "a", 80, false},
        {"http://h:x1/a", "h:x1", "a", 80, false},
    };
    for (const Case& c : cases) {
        const UserRequestTarget t = SplitUserRequestUrl(c.url);
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.path, c.path) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.secure, c.secure) << c.url;
    }
}

TEST(NetHttpPieces, PieceSizeAndProgressMaximum) {
    struct Case {
        uint32_t size;
        uint32_t piece;
        int maximum;
    } cases[] = {
        {1, 1, 2},          {9, 1, 10},          {25, 2, 14},  // 13 reads of 2 bytes (the last one 1)
        {100, 10, 11},      {81920, 8192, 11},   {81921, 8192, 12},
        {52428800, 8192, 6401},
        {kUnknownContentLength, 8192, 524289},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadPieceSize(c.size), c.piece) << c.size;
        EXPECT_EQ(DownloadProgressMaximum(c.size), c.maximum) << c.size;
    }
    EXPECT_FALSE(DownloadRateKilobytes(102400));
    EXPECT_TRUE(DownloadRateKilobytes(102401));
    EXPECT_FALSE(DownloadRateMegabytes(10485760));
    EXPECT_TRUE(DownloadRateMegabytes(10485761));
}

TEST(NetHttpEnd, CompletionAndErrorText) {
    struct Case {
        uint32_t announced;
        int64_t received;
        bool readFailed, aborted;
        const char* loopText;
        bool complete;
        const char* error;
    } cases[] = {
        // All bytes arrived.
        {100, 100, false, false, "", true, ""},
        // The server ended early: never a silent success.
        {100, 40, false, false, "", false, "a.bin --- Incomplete download (40 of 100 bytes)"},
        {100, 140, false, false, "", false, "a.bin --- Incomplete download (140 of 100 bytes)"},
        // A failed read keeps its own text.
        {100, 40, true, false, "a.bin --- Error downloading file", false, "a.bin --- Error downloading file"},
        // Abort wins over everything; a file already whole still counts as complete.
        {100, 40, false, true, "", false, "Download Aborted"},
        {100, 100, false, true, "", true, "Download Aborted"},
        // Without a content length the server's end of data completes the file.
        {kUnknownContentLength, 12345, false, false, "", true, ""},
        {kUnknownContentLength, 0, false, false, "", true, ""},
        {kUnknownContentLength, 12345, true, false, "a.bin --- Error downloading file", false,
         "a.bin --- Error downloading file"},
        {kUnknownContentLength, 12345, false, true, "", false, "Download Aborted"},
    };
    for (const Case& c : cases) {
        DownloadLoopEnd end;
        end.announced = c.announced;
        end.received = c.received;
        end.readFailed = c.readFailed;
        end.aborted = c.aborted;
        EXPECT_EQ(DownloadComplete(end), c.complete) << c.announced << " " << c.received;
        EXPECT_EQ(DownloadEndErrorText(end, c.loopText, "a.bin"), c.error) << c.announced << " " << c.received;
    }
    DownloadLoopEnd writeFailed;
    writeFailed.writeFailed = true;
    EXPECT_FALSE(DownloadComplete(writeFailed));
}

TEST(NetHttpHtmlPage, ErrorPageCases) {
    const std::string pad(990, ' ');
    struct Case {
        std::string content;
        bool page;
    } cases[] = {
        {"<HTML><HEAD><TITLE>Welcome</TITLE></HEAD></HTML>", true},  // any page with head and title
        {"<html>\n<head><title>x</title>", true},
        {"<TITLE>404 Not Found</TITLE>", true},                      // 404 title without <HTML>
        {"<title id=t>Error 404</title>", true},                     // "<TITLE" without ">"
        {"<TITLE>Not Found</TITLE> 404", false},                     // 404 after the title
        {"404 <TITLE>Not Found</TITLE>", false},                     // 404 before the title
        {"<HEAD><HTML><TITLE>x</TITLE>", false},                     // out of order
        {"<HTML><TITLE>x</TITLE><HEAD>", false},
        {"<HTML><HEAD><TITLE>x", false},                             // no closing title
        {"MZ\x90\x00 binary setup", false},
        {"", false},
        {pad + "<TITLE>404</TITLE>", false},                         // beyond the first 1000 characters
        {std::string(985, ' ') + "<TITLE>404</TITLE>", false},       // "</TITLE>" cut at 1000
        {std::string(970, ' ') + "<TITLE>404</TITLE>", true},
    };
    for (const Case& c : cases) EXPECT_EQ(LooksLikeHtmlErrorPageText(c.content), c.page) << c.content;
}

TEST(NetHttpHtmlPage, MessageAndIisHint) {
    const std::string base =
        "<B>404 File Not Found...</B><P><P>URL:  http://h/a.exe.<P><P>Please make sure the file is available and "
        "access is allowed to this file.";
    const std::string hint = "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
    EXPECT_EQ(HtmlErrorPageMessageText("http://h/a.exe", "<title>404</title> Microsoft-IIS/10.0", false), base);
    EXPECT_EQ(HtmlErrorPageMessageText("http://h/a.exe", "<title>404</title> Microsoft-iis/10.0", true), base + hint);
    EXPECT_EQ(HtmlErrorPageMessageText("http://h/a.exe", "<title>404</title> Apache", true), base);
}

TEST(NetHttpAbort, FlagIsProcessWide) {
    SetDownloadAbort(true);
    EXPECT_TRUE(DownloadAborted());
    SetDownloadAbort(false);
    EXPECT_FALSE(DownloadAborted());
}

TEST(NetHttpPace, BarPositionFollowsTheBytes) {
    struct Case {
        uint32_t size;
        int64_t done;
        int position;
    } cases[] = {
        {25, 0, 1},          {25, 1, 2},          {25, 2, 2},           {25, 3, 3},  // pieces of 2 bytes
        {25, 24, 13},        {25, 25, 14},        {25, 40, 14},                      // never past the maximum
        {300000, 8192, 2},   {300000, 8193, 3},   {300000, 300000, 38},
        {52428800, 52428800, 6401},
        {kUnknownContentLength, 300000, 38},      {kUnknownContentLength, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadProgressPosition(c.size, c.done), c.position) << c.size << " " << c.done;
    // Every full size ends at the bar's maximum.
    for (uint32_t size : {1u, 9u, 25u, 100u, 81920u, 81921u, 300000u, 52428800u})
        EXPECT_EQ(DownloadProgressPosition(size, size), DownloadProgressMaximum(size)) << size;
}

TEST(NetHttpPace, ReadsGrowWhileFastAndShrinkWhenSlow) {
    DownloadPacer pacer(52428800, 0);
    EXPECT_EQ(pacer.ReadSize(), 64u * 1024);
    // Fast full reads double up to 1 MiB.
    const uint32_t grown[] = {128u * 1024, 256u * 1024, 512u * 1024, 1024u * 1024, 1024u * 1024};
    for (uint32_t expected : grown) {
        pacer.ReadDone(pacer.ReadSize(), pacer.ReadSize(), 1);
        EXPECT_EQ(pacer.ReadSize(), expected);
    }
    // A short read (the end of the data) or a middling time keeps the size.
    pacer.ReadDone(pacer.ReadSize(), 100, 1);
    EXPECT_EQ(pacer.ReadSize(), 1024u * 1024);
    pacer.ReadDone(pacer.ReadSize(), pacer.ReadSize(), 50);
    EXPECT_EQ(pacer.ReadSize(), 1024u * 1024);
    // Slow reads halve down to 8 KiB, so that a slow line still lets the
    // window and the abort flag be looked at several times a second.
    for (int i = 0; i < 12; ++i) pacer.ReadDone(pacer.ReadSize(), pacer.ReadSize(), 400);
    EXPECT_EQ(pacer.ReadSize(), 8u * 1024);
}

TEST(NetHttpPace, ProgressIsShownByTimeAndBytes) {
    const uint32_t size = 300000;  // pieces of 8192 bytes, maximum 38
    DownloadPacer pacer(size, 1000);
    // The bar does not move: nothing to show, however late.
    EXPECT_EQ(pacer.ReportDue(0, 5000), 0);
    // Moved, but too soon after the start.
    EXPECT_EQ(pacer.ReportDue(20000, 1000 + DownloadPacer::kReportIntervalMs - 1), 0);
    EXPECT_EQ(pacer.ReportDue(20000, 1000 + DownloadPacer::kReportIntervalMs), 4);
    pacer.Reported(4, 1040);
    EXPECT_EQ(pacer.ShownPosition(), 4);
    // Within the interval only a complete file is shown at once.
    EXPECT_EQ(pacer.ReportDue(200000, 1041), 0);
    EXPECT_EQ(pacer.ReportDue(size, 1041), 38);
    // At the end of the loop whatever moved is shown.
    EXPECT_EQ(pacer.ReportDue(200000, 1041, true), 26);
    pacer.Reported(26, 1041);
    EXPECT_EQ(pacer.ReportDue(200000, 9999, true), 0);

    // Many reads within one interval give one report, not one per read.
    DownloadPacer burst(52428800, 0);
    int reports = 0;
    for (int64_t done = 65536; done <= 52428800; done += 65536) {
        const int position = burst.ReportDue(done, 10 + done / 5242880);  // 10 ms per 5 MB
        if (position) {
            ++reports;
            burst.Reported(position, 10 + done / 5242880);
        }
    }
    EXPECT_EQ(burst.ShownPosition(), 6401);
    EXPECT_EQ(reports, 1);

    // Without a content length nothing is ever complete early.
    DownloadPacer open(kUnknownContentLength, 0);
    EXPECT_EQ(open.ReportDue(300000, 1), 0);
    EXPECT_EQ(open.ReportDue(300000, 1, true), 38);
}
