// FixedText against the C library's "%.*f" of this (glibc) host, which rounds
// correctly: the stub writes numbers without printf and must write the same.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "util/utils.h"

using namespace kx;

namespace {

std::string Printf(double value, int decimals) {
    char buf[2000];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

}  // namespace

TEST(FixedText, WritesWhatACorrectPrintfWrites) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 0, "0"},          {0, 2, "0.00"},           {-0.0, 1, "-0.0"},
        {0.125, 2, "0.12"},   {0.375, 2, "0.38"},       {2.5, 0, "2"},         {3.5, 0, "4"},  // ties to even
        {1.005, 2, "1.00"},   {0.1, 20, "0.10000000000000000555"},                          // the binary value
        {-0.004, 2, "-0.00"}, {1234567.85, 1, "1234567.9"}, {1536.0 / 1024, 1, "1.5"},
        {1e22, 0, "10000000000000000000000"},   {std::ldexp(1.0, 70), 0, "1180591620717411303424"},
        {std::numeric_limits<double>::infinity(), 2, "inf"}, {-std::numeric_limits<double>::infinity(), 0, "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedText(c.value, c.decimals), c.text) << c.value;
        EXPECT_EQ(FixedText(c.value, c.decimals), Printf(c.value, c.decimals)) << c.value;
    }
    EXPECT_EQ(FixedText(DBL_MAX, 0), Printf(DBL_MAX, 0));
    EXPECT_EQ(FixedText(DBL_TRUE_MIN, 20), Printf(DBL_TRUE_MIN, 20));
    EXPECT_EQ(FixedText(-DBL_MIN, 3), "-0.000");
    EXPECT_EQ(FixedText(2.5, -1), "2");  // no negative precision
}

TEST(FixedText, AgreesWithPrintfOnManyValues) {
    std::mt19937_64 rnd(20261213);
    std::uniform_int_distribution<int> decimals(0, 20);
    std::uniform_real_distribution<double> scale(-12, 22);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const int d = decimals(rnd);
        // Sizes, rates and their quotients of every magnitude, and exact ties.
        double v = std::pow(10.0, scale(rnd)) * (rnd() % 2 ? -1 : 1);
        if (i % 4 == 0) v = static_cast<double>(rnd() % 100000000) / 1024.0;
        if (i % 4 == 1) v = std::ldexp(static_cast<double>(rnd() % 4096) + 0.5, -static_cast<int>(rnd() % 12));
        if (i % 4 == 2) {  // any bit pattern that is a finite number
            uint64_t bits = rnd();
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v)) continue;
        }
        ASSERT_EQ(FixedText(v, d), Printf(v, d)) << v << " with " << d;
        ++checked;
    }
    EXPECT_GT(checked, 19000);
}

TEST(FixedText, TextsBuiltOnIt) {
    EXPECT_EQ(RealText(1234.5678, 2, false), "1234.57");
    EXPECT_EQ(RealText(2.50, 3, true), "2.5");
    EXPECT_EQ(RealText(-0.0001, 2, true), "0");
    EXPECT_EQ(SizeText(1234567.8 * 1024, 1024, 1, true), "1,234,567.8");
    EXPECT_EQ(SizeText(-0.01, 1, 1, false), "0.0");
    EXPECT_EQ(SizeText(1025, 1024, 0, false), "2");  // no decimals: rounded up
}
