// Command-line switches read from a command line and the executable's path.
#include <gtest/gtest.h>

#include "util/switches.h"

using namespace kx;

namespace {
const char* kExe = "C:\\Program Files\\Acme\\Setup.exe";
}

TEST(SwitchParamsLine, ProgramNameForms) {
    struct Case {
        const char* commandLine;
        const char* exe;
        const char* want;
    } cases[] = {
        {"\"C:\\Program Files\\Acme\\Setup.exe\" /hide /WAIT=3", kExe, "/hide /WAIT=3"},
        {"C:\\Program Files\\Acme\\Setup.exe /hide", kExe, "/hide"},  // unquoted path with a blank
        {"setup.EXE   /a=1  ", kExe, "/a=1"},                          // bare name, any case
        {"\"Setup.exe\" /x", kExe, "/x"},
        {"\"C:\\Program Files\\Acme\\Setup.exe\"", kExe, ""},
        {"\"C:\\Program Files\\Acme\\Setup.exe\" ", kExe, ""},
        {"C:\\Program Files\\Acme\\Setup.exe \"", kExe, ""},  // a single character left over
        {"C:\\Program Files\\Acme\\Setup.exe x", kExe, ""},
        {"C:\\Program Files\\Acme\\Setup.exe xy", kExe, "xy"},
        // Started under another name (no extension): the first argument is still the program.
        {"Setup /hide /WAIT=2", kExe, "/hide /WAIT=2"},
        {"\"C:\\PROGRA~1\\Acme\\SETUP~1.EXE\" /hide", kExe, "/hide"},
        {"C:\\temp\\Y_Setup.exe /SpanCdLvl=2", "C:\\temp\\Y_Setup.exe", "/SpanCdLvl=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetParamsLineOf(c.commandLine, c.exe), c.want) << c.commandLine;
}

TEST(SwitchStr, Table) {
    const std::string pre = "\"C:\\Program Files\\Acme\\Setup.exe\" ";
    struct Case {
        const char* params;
        const char* name;
        const char* def;
        const char* want;
    } cases[] = {
        {"/WAIT=10", "/WAIT=", "", "10"},
        {"/wait=10", "/WAIT=", "", "10"},  // any case
        {"/WAIT=10", "WAIT", "", "10"},    // "=" and the switch character are optional in the name
        {"/WAIT=10", " /WAIT= ", "", "10"},
        {"/WAIT=10", "/WAI=", "d", "d"},
        {"/XWAIT=10", "/WAIT=", "d", "d"},  // whole names only
        {"/WAIT=", "/WAIT=", "d", "d"},     // empty value: default
        {"/WAIT=   ", "/WAIT=", "d", "d"},
        {"", "/WAIT=", "d", "d"},
        {"/WAIT=10", "", "d", "d"},
        // A value runs to the next " /" and may hold blanks; quotes never reach it.
        {"/OriginExe=\"C:\\My Setups\\Setup.exe\" /hide", "/OriginExe=", "", "C:\\My Setups\\Setup.exe"},
        {"/OriginExe=C:\\My Setups\\Setup.exe /hide", "/OriginExe=", "", "C:\\My Setups\\Setup.exe"},
        {"/SpanCdLvl=2 /SpanDiskFName1=\"C:\\a b\\Setup.exe.001\" /OriginExe=\"C:\\a b\\Setup.exe\"", "/SpanDiskFName1=",
         "", "C:\\a b\\Setup.exe.001"},
        {"/SpanCdLvl=2 /SpanDiskFName1=\"C:\\a b\\Setup.exe.001\" /OriginExe=\"C:\\a b\\Setup.exe\"", "/OriginExe=", "",
         "C:\\a b\\Setup.exe"},
        {"/URL=http://host/a/b /x=1", "/URL=", "", "http://host/a/b"},  // "/" inside a value is no separator
        {"/  WAIT =5", "/WAIT=", "", "5"},  // blanks after the separator and before "=" do not count
        {"/TRANSIENTx=|1|0|255| /TEST=1", "/TRANSIENTx=", "", "|1|0|255|"},
        {"/TRANSIENT=|1| /TRANSIENTx=|2|", "/TRANSIENT=", "", "|1|"},
        // "-" as the switch character: only " -" separates then.
        {"-mode=fast -level=3", "-level=", "", "3"},
        {"-mode=fast -level=3", "-mode=", "", "fast"},
        {"-mode=fast /level=3", "-mode=", "", "fast /level=3"},
        {"/mode=fast -level=3", "/mode=", "", "fast -level=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSwitchStrOf(pre + c.params, kExe, c.name, c.def), c.want) << c.params << " / " << c.name;
}

TEST(SwitchInt, Table) {
    const std::string pre = "C:\\Program Files\\Acme\\Setup.exe ";
    struct Case {
        const char* params;
        const char* name;
        int64_t def, want;
    } cases[] = {
        {"/SpanCdLvl=2", "/SpanCdLvl=", 1, 2},
        {"/SpanCdLvl=abc", "/SpanCdLvl=", 1, 1},
        {"/SpanCdLvl=", "/SpanCdLvl=", 1, 1},
        {"", "/SpanCdLvl=", 1, 1},
        {"/STOP=0", "/STOP=", -1, 0},  // 0 is a value, not absence
        {"/STOP=-5", "/STOP=", -1, -5},
        {"/WAIT= 10 ", "/WAIT=", 0, 10},
        {"/WAIT=10s", "/WAIT=", 0, 0},
        {"/_ZZ=99 /WAIT=10 /TRANSIENT=|1|", "/_ZZ=", 0, 99},
        {"/_ZZ=99 /WAIT=10 /TRANSIENT=|1|", "/WAIT=", 0, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSwitchIntOf(pre + c.params, kExe, c.name, c.def), c.want) << c.params << " / " << c.name;
}

TEST(SwitchHas, Table) {
    const std::string pre = "\"C:\\Program Files\\Acme\\Setup.exe\" ";
    struct Case {
        const char* params;
        const char* name;
        bool want;
    } cases[] = {
        {"/hide", "/hide", true},
        {"/HIDE /x=1", "/hide", true},
        {"/x=1 /hide", " /hide ", true},
        {"/hidex", "/hide", false},  // only as a whole word
        {"/hide=1", "/hide", false},
        {"", "/hide", false},
        {"/hide", "", false},
        {"/AutoUpdateProg /TH_ID=_1", "/AutoUpdateProg", true},
    };
    for (const auto& c : cases) EXPECT_EQ(HasSwitchOf(pre + c.params, kExe, c.name), c.want) << c.params;
}

TEST(SwitchStr, ProgramNameNeverReadAsSwitch) {
    // A program folder that looks like a switch stays out of the parameters.
    const std::string exe = "C:\\x /WAIT=5\\Setup.exe";
    EXPECT_EQ(GetSwitchIntOf("\"C:\\x /WAIT=5\\Setup.exe\" /hide", exe, "/WAIT=", -1), -1);
    EXPECT_TRUE(HasSwitchOf("\"C:\\x /WAIT=5\\Setup.exe\" /hide", exe, "/hide"));
}
