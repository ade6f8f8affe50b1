// Transfer-rate texts of a download.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/commutils.h"

namespace kx {
namespace {

// A tick source that plays back a list of tick values.
std::vector<uint32_t> g_ticks;
size_t g_next = 0;
uint32_t PlayedTicks() { return g_next < g_ticks.size() ? g_ticks[g_next++] : g_ticks.back(); }
void PlayTicks(std::vector<uint32_t> ticks) {
    g_ticks = std::move(ticks);
    g_next = 0;
}

TEST(TransferAmounts, UnitsGroupingAndPlainBytes) {
    EXPECT_EQ(TransferAmountsText(2097152, 1536, true, false), "1.5/2,048.0 KB");
    EXPECT_EQ(TransferAmountsText(5000, 1000, false, false), "1000/5000 BytesArr");
    // Megabyte mode wins when both are set.
    EXPECT_EQ(TransferAmountsText(52428800, 1048576, true, true), "1.0/50.0 MB");
    EXPECT_EQ(TransferAmountsText(int64_t(1234567) * 1048576 + 838861, 0, false, true), "0.0/1,234,567.8 MB");
    EXPECT_EQ(TransferAmountsText(0, 0, true, false), "0.0/0.0 KB");
    EXPECT_EQ(TransferAmountsText(999 * 1024, 999 * 1024, true, false), "999.0/999.0 KB");
    // Sizes beyond 2 GB are not cut to 32 bits.
    EXPECT_EQ(TransferAmountsText(5000000000LL, 4294967296LL, false, false), "4294967296/5000000000 BytesArr");
}

TEST(TBytesRate, RateAfterFiveReadsRefreshedAtMostEvery500Ms) {
    PlayTicks({1000, 1100, 1200, 1300, 1400, 1500, 1900, 1901});
    TBytesRate rate(true, false, &PlayedTicks);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rate.Update(2097152, 1536, text, 1024), "1.5/2,048.0 KB") << "read " << i + 1;
        EXPECT_EQ(text, "1.5/2,048.0 KB");
    }
    // Fifth read: 4 x 1024 bytes over 400 ms = 10 KB/s.
    EXPECT_EQ(rate.Update(2097152, 1536, text, 1024), "1.5/2,048.0 KB   -   10.00 KB/Sec");
    EXPECT_EQ(text, "1.5/2,048.0 KB   -   10.00 KB/Sec");
    // 100 ms and then exactly 500 ms after the refresh: the rate text repeats.
    EXPECT_EQ(rate.Update(2097152, 4096, text, 4096), "4.0/2,048.0 KB   -   10.00 KB/Sec");
    EXPECT_EQ(rate.Update(2097152, 6144, text, 2048), "6.0/2,048.0 KB   -   10.00 KB/Sec");
    // 501 ms after it: 1024 + 4096 + 2048 + 1024 bytes over 1901 - 1300 ms.
    EXPECT_EQ(rate.Update(2097152, 7168, text, 1024), "7.0/2,048.0 KB   -   13.31 KB/Sec");
}

TEST(TBytesRate, NoRateWhileNoTimeHasPassed) {
    PlayTicks({5000, 5000, 5000, 5000, 5000, 5000, 5600});
    TBytesRate rate(false, false, &PlayedTicks);
    std::string text;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rate.Update(5000, 1000, text, 100), "1000/5000 BytesArr") << i;
    // Time passes: four reads of 100 bytes over 600 ms.
    EXPECT_EQ(rate.Update(5000, 1100, text, 100), "1100/5000 BytesArr   -   0.65 KB/Sec");
}

TEST(TBytesRate, ZeroElapsedKeepsThePreviousRate) {
    PlayTicks({1000, 1100, 1200, 1300, 1400, 2000, 2000, 2000, 2000, 2000});
    TBytesRate rate(true, false, &PlayedTicks);
    std::string text;
    for (int i = 0; i < 5; ++i) rate.Update(10240, 1024, text, 1024);
    EXPECT_EQ(rate.RateText(), "10.00");
    // First read at 2000: refreshed, 4 x 1024 bytes over 900 ms.
    rate.Update(10240, 2048, text, 1024);
    EXPECT_EQ(rate.RateText(), "4.44");
    // Until all five ticks are 2000 and beyond: never a division by zero.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rate.Update(10240, 2048, text, 0), "2.0/10.0 KB   -   4.44 KB/Sec");
}

TEST(TBytesRate, TickCounterWrapAround) {
    PlayTicks({4294966000u, 4294966500u, 4294967000u, 4294967200u, 700});
    TBytesRate rate(true, false, &PlayedTicks);
    std::string text;
    for (int i = 0; i < 5; ++i) rate.Update(10240, 1024, text, 1024);
    // 4096 bytes over 1996 ms.
    EXPECT_EQ(text, "1.0/10.0 KB   -   2.00 KB/Sec");
}

TEST(TBytesRate, ResetStartsCountingAgain) {
    PlayTicks({1000, 1100, 1200, 1300, 1400, 3000, 3100, 3200, 3300, 3400});
    TBytesRate rate(true, false, &PlayedTicks);
    std::string text;
    for (int i = 0; i < 5; ++i) rate.Update(10240, 1024, text, 1024);
    ASSERT_EQ(rate.RateText(), "10.00");
    rate.Reset();
    EXPECT_EQ(rate.RateText(), "");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rate.Update(10240, 1024, text, 2048), "1.0/10.0 KB") << i;
    EXPECT_EQ(rate.Update(10240, 1024, text, 2048), "1.0/10.0 KB   -   20.00 KB/Sec");
}

TEST(TBytesRate, DefaultClockGivesAmountsAtOnce) {
    TBytesRate rate(false, false);
    std::string text;
    EXPECT_EQ(rate.Update(10, 5, text, 5), "5/10 BytesArr");
}

}  // namespace
}  // namespace kx
