// The system's language and the language ini file on the real platform.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "package/langres.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;

namespace {

// SystemPrimaryLangId must equal the low ten bits of the thread locale, which is the
// primary-language part of its LANGID. Turkish gives 31, and LangNameForId maps 31 to "TURKISH".
TEST(LangSystem, PrimaryIdFollowsTheThreadLocale) {
    const LCID saved = GetThreadLocale();
    // The guard puts the caller's locale back when the test leaves, even when an ASSERT below
    // returns early. Later tests rely on the English locale.
    struct Restore {
        LCID locale;
        ~Restore() { SetThreadLocale(locale); }
    } restore{saved};
    EXPECT_EQ(SystemPrimaryLangId(), static_cast<int>(saved & 0x3FF));
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_DEFAULT), SORT_DEFAULT)));
    EXPECT_EQ(SystemPrimaryLangId(), 31);
    EXPECT_EQ(LangNameForId(SystemPrimaryLangId()), "TURKISH");
    // A non-default sublanguage still maps by its primary id alone.
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_CROATIAN, SUBLANG_CROATIAN_CROATIA), SORT_DEFAULT)));
    EXPECT_EQ(LangNameForId(SystemPrimaryLangId()), "CROATIAN");
}

TEST(LangSystem, SelectionUsesTheSystemLanguage) {
    // The test prefix runs with an English thread locale. A selection of its
    // own: the process's selection may already have been made by another test.
    ASSERT_EQ(GetThreadLocale() & 0x3FF, 9u);
    // Turkish comes first in the block, so getting English shows that the choice follows the
    // locale's primary id 9, not the order of the sections.
    const std::string block = std::string("\2") + "\1Turkish\1s1=Dosyalar\1Charset=162\1\2" +
                              "\1English\1s1=Unpacking\1FontSize=11\1\2";
    // The selection is given the id function, so its choice rests on the English thread locale
    // asserted above.
    LangSelection selection(&SystemPrimaryLangId);
    EXPECT_EQ(LangStringIn(selection.Section(block), "s1", "d"), "Unpacking");
    EXPECT_EQ(LangFontSizeIn(selection.Section("")), 11);  // chosen once, kept for any later block
    // The English section has no Charset key, so the charset falls back to 0.
    EXPECT_EQ(LangCharsetIn(selection.Section(block)), 0);
}

class LangIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test runs apart. The delete clears a file left over from
        // an earlier run.
        file_ = TempDir(true) + "korvex_lang_" + IntToStr(GetCurrentProcessId()) + ".ini";
        DeleteFileA(file_.c_str());
    }
    void TearDown() override { DeleteFileA(file_.c_str()); }
    std::string file_;
};

TEST_F(LangIniTest, MessagesFromTheStringsSection) {
    const std::string def = "RunTimeDir (<?>)<P><P>Not Found!";
    ASSERT_TRUE(WriteFileText(file_,
                              "[STRINGS]\r\n"
                              "RunTimeDir_01=|  Ordner <?> fehlt  |\r\n"
                              "Bar=|\r\n"
                              "Plain=Text <?>\r\n"
                              "Empty=\r\n"
                              "[OTHER]\r\n"
                              "Else=wrong\r\n"));
    // The pipes around the value are dropped, the blanks inside them are kept, and <?> takes the
    // argument.
    EXPECT_EQ(LangIniMessageFrom(file_, "RunTimeDir_01", def, "Tools"), "  Ordner Tools fehlt  ");
    // A value that is only a pipe counts as no message. An empty value, a key in another section
    // and a missing file do the same: each gives the default with <?> filled in.
    EXPECT_EQ(LangIniMessageFrom(file_, "Bar", def, "Tools"), "RunTimeDir (Tools)<P><P>Not Found!");
    EXPECT_EQ(LangIniMessageFrom(file_, "Plain", def, "A"), "Text A");
    EXPECT_EQ(LangIniMessageFrom(file_, "Empty", def, "A"), "RunTimeDir (A)<P><P>Not Found!");
    EXPECT_EQ(LangIniMessageFrom(file_, "Else", def, "A"), "RunTimeDir (A)<P><P>Not Found!");
    EXPECT_EQ(LangIniMessageFrom(file_ + ".none", "Plain", def, "A"), "RunTimeDir (A)<P><P>Not Found!");
}

TEST(LangIniFile, BesideTheExecutable) {
    // The file lies in HELP\English below the executable's folder.
    EXPECT_EQ(LangIniFile(), ExeDir(true) + "HELP\\English\\Korvex.language.ini");
    const std::string help = ExeDir(true) + "HELP";
    const std::string folder = help + "\\English";
    const bool helpExisted = GetFileAttributesA(help.c_str()) != INVALID_FILE_ATTRIBUTES;
    CreateDirectoryA(help.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    // An existing file is left alone. The probe file is written, read and removed only when none
    // was there, and with it any folders this test made.
    const bool hadFile = GetFileAttributesA(LangIniFile().c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!hadFile) {
        ASSERT_TRUE(WriteFileText(LangIniFile(), "[STRINGS]\r\nKorvexProbe=Found <?>\r\n"));
        EXPECT_EQ(LangIniMessage("KorvexProbe", "Default <?>", "it"), "Found it");
        DeleteFileA(LangIniFile().c_str());
        RemoveDirectoryA(folder.c_str());
        if (!helpExisted) RemoveDirectoryA(help.c_str());
    }
    // A missing key still gets <?> replaced in the default text.
    EXPECT_EQ(LangIniMessage("KorvexProbeMissing", "Default <?>", "it"), "Default it");
}

}  // namespace
