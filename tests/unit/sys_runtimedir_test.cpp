// The run-time folder rules, the drive searches and the cache against a small
// machine: registry values in two views, drives of two kinds and folder trees
// with hidden folders and links.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sys/runtimedir_core.h"
#include "util/ksub.h"
#include "util/utils.h"

using namespace kx;

namespace {

// A descriptor with the given items set (all others empty).
std::string Descriptor(const std::map<int, std::string>& items) {
    // Slots 0 to 21 each hold one descriptor field, so every key passed in must lie in that range;
    // slots not given stay empty, and an empty flag reads as off.
    std::vector<std::string> list(22);
    for (const auto& it : items) list[static_cast<size_t>(it.first)] = it.second;
    return SUB::Build(list);
}

// A flag is on only when its text is exactly "1", so " 1", "01", "true" and "2" all leave it off,
// while the view modes in slots 20 and 21 are read as numbers and a non-number such as "abc"
// becomes 0.
TEST(RunTimeDirDescriptor, FlagsAreExactlyOneAndModesAreNumbers) {
    const RunTimeDirDescriptor d = ParseRunTimeDirDescriptor(
        Descriptor({{0, "1"}, {1, "App.exe"}, {2, " 1"}, {3, "HKLM\\K\\V"}, {4, "01"}, {5, "f.dat"}, {6, "1"},
                    {7, "true"}, {8, "1"}, {9, "Tools"}, {10, "1"}, {11, "1"}, {12, "1"}, {13, "D:\\X"},
                    {16, "1"}, {17, "1"}, {18, "1"}, {19, "2"}, {20, "3"}, {21, "abc"}}));
    EXPECT_TRUE(d.appPath);
    EXPECT_EQ(d.appName, "App.exe");
    EXPECT_FALSE(d.registry);  // " 1"
    EXPECT_EQ(d.registryPath, "HKLM\\K\\V");
    EXPECT_FALSE(d.fileSearch);  // "01"
    EXPECT_EQ(d.fileName, "f.dat");
    EXPECT_TRUE(d.fileOnFixed);
    EXPECT_FALSE(d.fileOnNetwork);  // "true"
    EXPECT_TRUE(d.folderSearch);
    EXPECT_EQ(d.folderName, "Tools");
    EXPECT_TRUE(d.folderOnFixed);
    EXPECT_TRUE(d.folderOnNetwork);
    EXPECT_TRUE(d.fixedPath);
    EXPECT_EQ(d.path, "D:\\X");
    EXPECT_TRUE(d.showNotFound);
    EXPECT_TRUE(d.markMissing);
    EXPECT_TRUE(d.hookBeforeFileSearch);
    EXPECT_FALSE(d.hookBeforeFolderSearch);  // "2"
    EXPECT_EQ(d.appPathView, 3);
    EXPECT_EQ(d.registryView, 0);  // not a number

    // A short or empty list: everything off.
    for (const std::string& text : {std::string(), std::string("|0|"), std::string("garbage")}) {
        // A list too short to reach a field, or text with no bar-separated fields at all, leaves
        // every flag off instead of failing.
        const RunTimeDirDescriptor e = ParseRunTimeDirDescriptor(text);
        EXPECT_TRUE(!e.appPath && !e.registry && !e.fileSearch && !e.folderSearch && !e.fixedPath && !e.showNotFound)
            << text;
    }
    // Only the first field is present here, yet it still sets appPath, so the parser reads as far
    // as the list goes.
    EXPECT_TRUE(ParseRunTimeDirDescriptor("|1|").appPath);
}

TEST(RunTimeDirDescriptor, RegistryViewsOfEachMode) {
    // Each mode gives the registry views to try, in order, with false for the normal view and true
    // for the 64-bit view: 2 tries only the 64-bit view, 3 and any larger mode try normal then
    // 64-bit, and 0, 1 or a negative mode try the normal view alone.
    const std::map<int64_t, std::vector<bool>> cases = {
        {0, {false}}, {1, {false}}, {2, {true}}, {3, {false, true}}, {99, {false, true}}, {-1, {false}},
    };
    for (const auto& c : cases) EXPECT_EQ(RegistryViewsOfMode(c.first), c.second) << c.first;
}

// A machine: registry values per view, drive kinds, folders with their
// listing entries, files. A link lists what its target lists.
struct Machine {
    // Keys are "KEY|name" in upper case (see Key), so lookups ignore case; normal and wide hold
    // the two registry views that view64 chooses between.
    std::map<std::string, std::string> normal, wide;  // "KEY|name" (upper case)
    std::map<char, DriveKind> drives;
    std::map<std::string, std::vector<DirEntry>> listing;  // folder (upper case) -> entries
    std::map<std::string, std::string> linkTarget;         // link folder -> folder it lists
    std::vector<std::string> files;                        // upper case
    std::vector<std::string> shown;
    // Each counter records how often one hook of RunTimeDirSystem ran, so tests can check which
    // steps were reached and how many times.
    int missing = 0, before = 0, after = 0, pumps = 0, listings = 0;

    static std::string Key(const std::string& key, const std::string& name) { return UpperCase(key + "|" + name); }
    void Value(bool view64, const std::string& key, const std::string& name, const std::string& value) {
        (view64 ? wide : normal)[Key(key, name)] = value;
    }
    // Adds the folder (and every folder above it) to the listings.
    void Folder(const std::string& path, bool hidden = false) {
        // LastPos gives a 1-based position, so for "C:\\A" cut is 3, the parent is substr(0, 2) =
        // "C:" and the name is substr(3) = "A"; a cut of 0 or less means a drive root and ends the
        // recursion.
        const int cut = LastPos("\\", path);
        const std::string upper = UpperCase(path);
        // A folder already known returns at once, so adding more entries below the same parent
        // never lists that parent's entry twice.
        if (listing.count(upper)) return;
        listing[upper];
        if (cut <= 0) return;
        const std::string parent = path.substr(0, static_cast<size_t>(cut - 1));
        Folder(parent);
        // The parent is added first by the recursive call, so this entry is appended to an
        // existing listing; as the adders use DirEntry, the second field marks a folder, the third
        // a hidden one and the fourth a link.
        listing[UpperCase(parent)].push_back(DirEntry{path.substr(static_cast<size_t>(cut)), true, hidden, false});
    }
    // A link gets an entry in its parent but no listing of its own; listing it goes through Real
    // to its target's entries.
    void Link(const std::string& path, const std::string& target) {
        const int cut = LastPos("\\", path);
        const std::string parent = path.substr(0, static_cast<size_t>(cut - 1));
        Folder(parent);
        listing[UpperCase(parent)].push_back(DirEntry{path.substr(static_cast<size_t>(cut)), true, false, true});
        linkTarget[UpperCase(path)] = UpperCase(target);
    }
    void File(const std::string& path) {
        const int cut = LastPos("\\", path);
        const std::string parent = path.substr(0, static_cast<size_t>(cut - 1));
        Folder(parent);
        listing[UpperCase(parent)].push_back(DirEntry{path.substr(static_cast<size_t>(cut)), false, false, false});
        files.push_back(UpperCase(path));
    }
    // Resolves the links inside a path, as the file system does.
    std::string Real(const std::string& path) const {
        // Link prefixes are replaced by their targets until a full pass changes nothing, so
        // "C:\\A\\toTarget\\behind.dat" becomes "C:\\TARGET\\BEHIND.DAT" and "C:\\A\\self" becomes
        // "C:\\A".
        std::string p = UpperCase(path);
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& l : linkTarget) {
                if (p == l.first || StartsWith(l.first + "\\", p)) {
                    p = l.second + p.substr(l.first.size());
                    changed = true;
                }
            }
        }
        return p;
    }

    // The hooks capture this, so the Machine must outlive the returned system, and files or
    // folders added later are seen by a system already built.
    RunTimeDirSystem System() {
        RunTimeDirSystem s;
        s.registryValue = [this](const std::string& key, const std::string& name, bool view64) {
            const auto& m = view64 ? wide : normal;
            const auto it = m.find(Key(key, name));
            return it == m.end() ? std::string() : it->second;
        };
        s.folderExists = [this](const std::string& p) {
            // The path loses any trailing backslash before lookup, so "d:\\Tools\\" finds the
            // listing stored under "D:\\TOOLS".
            return listing.count(Real(PathWithBackslash(p, false))) > 0;
        };
        s.fileExists = [this](const std::string& p) {
            const std::string r = Real(p);
            for (const std::string& f : files)
                if (f == r) return true;
            return false;
        };
        // A drive letter not in drives is of no kind, so it is never searched.
        s.driveIs = [this](char c, DriveKind k) { return drives.count(c) && drives.at(c) == k; };
        s.listFolder = [this](const std::string& folder, std::vector<DirEntry>& entries) {
            // Only listings that succeed are counted, and listing a link returns its target's
            // entries.
            const auto it = listing.find(Real(folder));
            if (it == listing.end()) return false;
            ++listings;
            entries = it->second;
            return true;
        };
        s.pump = [this] { ++pumps; };
        s.beforeSearch = [this] { ++before; };
        s.afterResolve = [this] { ++after; };
        s.notFound = [this](const std::string& m) { shown.push_back(m); };
        s.markMissing = [this] { ++missing; };
        return s;
    }
};

TEST(RunTimeDirSearch, DepthFirstInListingOrderSkippingHiddenFoldersAndLinks) {
    Machine m;
    m.drives = {{'C', DriveKind::Fixed}};
    m.Folder("C:\\A\\deep");
    m.Folder("C:\\B");
    m.Folder("C:\\Hidden", true);
    m.Folder("C:\\Target");
    m.File("C:\\B\\tool.dat");         // nearer to the root ...
    m.File("C:\\A\\deep\\tool.dat");   // ... but A is listed first and searched to the end first
    m.File("C:\\Hidden\\only.dat");
    m.File("C:\\Target\\behind.dat");
    m.Link("C:\\A\\toTarget", "C:\\Target");
    m.Link("C:\\A\\deep\\up", "C:\\A");  // points at its own grandparent
    m.Link("C:\\A\\self", "C:\\A");      // points at its own parent
    const RunTimeDirSystem s = m.System();
    // A is listed before B in the root, and the search finishes A's whole subtree first, so the
    // deeper file wins.
    EXPECT_EQ(FindFileInTree(s, "C:", "tool.dat"), "C:\\A\\deep\\tool.dat");
    EXPECT_EQ(FindFileInTree(s, "C:", "only.dat"), "");
    // Reached only through the link: not found under A, found in its real place.
    EXPECT_EQ(FindFileInTree(s, "C:\\A", "behind.dat"), "");
    EXPECT_EQ(FindFileInTree(s, "C:", "behind.dat"), "C:\\Target\\behind.dat");
    // A name that is nowhere: every real folder listed once, the loops never entered.
    m.listings = 0;
    m.pumps = 0;
    EXPECT_EQ(FindFileInTree(s, "C:", "none.dat"), "");
    // Pumps per listing: C: has A, B, Hidden and Target (4), A has deep, toTarget and self (3),
    // A\\deep has tool.dat and up (2), B and Target one file each.
    EXPECT_EQ(m.listings, 5);  // C:, A, A\deep, B, Target, and no Hidden
    EXPECT_EQ(m.pumps, 4 + 3 + 2 + 1 + 1);  // one per listing entry
    // A file at the root of the tree.
    m.File("C:\\root.dat");
    EXPECT_EQ(FindFileInTree(s, "C:", "root.dat"), "C:\\root.dat");
    // An empty file name matches nothing, even though every listing holds named entries.
    EXPECT_EQ(FindFileInTree(s, "C:", ""), "");
}

TEST(RunTimeDirSearch, FoldersByNameOrFullPath) {
    Machine m;
    m.drives = {{'C', DriveKind::Fixed}, {'D', DriveKind::Fixed}, {'N', DriveKind::Network}};
    m.Folder("C:\\Apps\\Vendor\\Tools");
    m.Folder("D:\\Tools");
    m.Folder("N:\\Share\\Kit");
    m.Folder("C:\\Other");
    m.Link("C:\\Other\\Kit", "C:\\Apps");
    const RunTimeDirSystem s = m.System();
    // D:\\Tools matches too, but the search stops at the first drive that has a match.
    EXPECT_EQ(FindDirOnDrivesWith(s, "tools", DriveKind::Fixed), "C:\\Apps\\Vendor\\Tools");  // any case, C first
    EXPECT_EQ(FindDirOnDrivesWith(s, "Vendor\\Tools", DriveKind::Fixed), "C:\\Apps\\Vendor\\Tools");
    EXPECT_EQ(FindDirOnDrivesWith(s, "ools", DriveKind::Fixed), "");  // whole names only
    // A link may be the folder asked for; it is never entered.
    EXPECT_EQ(FindDirOnDrivesWith(s, "Kit", DriveKind::Fixed), "C:\\Other\\Kit");
    // The link C:\\Other\\Kit matches by name, but since it is not entered, Vendor under its
    // target C:\\Apps is not reached through it.
    EXPECT_EQ(FindDirOnDrivesWith(s, "Kit\\Vendor", DriveKind::Fixed), "");
    EXPECT_EQ(FindDirOnDrivesWith(s, "Kit", DriveKind::Network), "N:\\Share\\Kit");
    // Full paths: the drive must be of the kind and the folder must exist.
    EXPECT_EQ(FindDirOnDrivesWith(s, "d:\\Tools\\", DriveKind::Fixed), "d:\\Tools");
    EXPECT_EQ(FindDirOnDrivesWith(s, "D:\\Tools", DriveKind::Network), "");
    EXPECT_EQ(FindDirOnDrivesWith(s, "D:\\Missing", DriveKind::Fixed), "");
    EXPECT_EQ(FindDirOnDrivesWith(s, "", DriveKind::Fixed), "");
    // No file named "x" exists on any fixed drive, so the file search over drives returns an empty
    // path.
    EXPECT_EQ(FindFileOnDrivesWith(s, "x", DriveKind::Fixed), "");
}

// Gtest builds a new fixture for each test, so every test starts from this machine with all
// counters at zero.
class RunTimeDirRules : public ::testing::Test {
protected:
    void SetUp() override {
        m.drives = {{'C', DriveKind::Fixed}, {'E', DriveKind::Fixed}, {'N', DriveKind::Network}};
        m.File("C:\\Program Files\\Acme\\Acme.exe");
        m.File("E:\\Data\\Acme\\acme.key");
        m.File("N:\\Pub\\net.key");
        m.Folder("N:\\Pub\\NetTools");
        m.Folder("E:\\Kits\\AcmeKit");
        // The registered value is quoted; the rule must drop the quotes and take the folder of the
        // executable.
        m.Value(false, std::string(kAppPathsKey) + "Acme.exe", "", "\"C:\\Program Files\\Acme\\Acme.exe\"");
        m.Value(true, std::string(kAppPathsKey) + "Wide.exe", "", "C:\\Wide\\Wide.exe");
        m.Value(false, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme", "InstallDir", "C:\\Program Files\\Acme\\");
        m.Value(false, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\Main", "", "C:\\Program Files\\Acme\\Acme.exe");
        m.Value(true, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme64", "Path", "E:\\Data\\Acme\\acme.key");
        // This value names a folder the machine lacks, used to show that a registry answer is
        // returned without checking that it exists.
        m.Value(false, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme", "Gone", "Q:\\Nowhere\\");
    }
    std::string Resolve(const std::map<int, std::string>& items) {
        // Each call builds a fresh system over the same m, so counters and shown messages add up
        // across calls within one test.
        return ResolveRunTimeDirWith(m.System(), Descriptor(items));
    }
    Machine m;
};

TEST_F(RunTimeDirRules, EachRuleOnItsOwn) {
    struct Case {
        const char* what;
        std::map<int, std::string> items;
        std::string expected;
    };
    const std::string reg = "HKEY_LOCAL_MACHINE\\SOFTWARE\\";
    // Slot 20 is the App Paths view mode and slot 21 the registry value's view mode; "7" in slot
    // 21 tries the normal view, then the 64-bit one, which holds Acme64.
    const Case cases[] = {
        {"registered path, quoted", {{0, "1"}, {1, "Acme.exe"}}, "C:\\Program Files\\Acme"},
        {"registered path, any case", {{0, "1"}, {1, "ACME.EXE"}}, "C:\\Program Files\\Acme"},
        {"registered only in the 64-bit view, default mode", {{0, "1"}, {1, "Wide.exe"}}, ""},
        {"... normal view", {{0, "1"}, {1, "Wide.exe"}, {20, "1"}}, ""},
        {"... 64-bit view", {{0, "1"}, {1, "Wide.exe"}, {20, "2"}}, "C:\\Wide"},
        {"... both views", {{0, "1"}, {1, "Wide.exe"}, {20, "3"}}, "C:\\Wide"},
        {"not registered", {{0, "1"}, {1, "None.exe"}}, ""},
        {"value name after the last backslash", {{2, "1"}, {3, reg + "Acme\\InstallDir"}}, "C:\\Program Files\\Acme"},
        {"default value of the key, a file: its folder", {{2, "1"}, {3, reg + "Acme\\Main"}}, "C:\\Program Files\\Acme"},
        {"a value naming nothing is taken as it is", {{2, "1"}, {3, reg + "Acme\\Gone"}}, "Q:\\Nowhere"},
        {"64-bit value, normal view", {{2, "1"}, {3, reg + "Acme64\\Path"}}, ""},
        {"64-bit value, second try", {{2, "1"}, {3, reg + "Acme64\\Path"}, {21, "7"}}, "E:\\Data\\Acme"},
        {"file on the fixed drives", {{4, "1"}, {5, "acme.key"}, {6, "1"}}, "E:\\Data\\Acme"},
        {"file asked on network drives only", {{4, "1"}, {5, "acme.key"}, {7, "1"}}, ""},
        {"file on a network drive", {{4, "1"}, {5, "net.key"}, {6, "1"}, {7, "1"}}, "N:\\Pub"},
        {"file search without a drive kind", {{4, "1"}, {5, "acme.key"}}, ""},
        {"folder on the fixed drives", {{8, "1"}, {9, "AcmeKit"}, {10, "1"}}, "E:\\Kits\\AcmeKit"},
        {"folder on a network drive", {{8, "1"}, {9, "NetTools"}, {10, "1"}, {11, "1"}}, "N:\\Pub\\NetTools"},
        {"folder as a full path", {{8, "1"}, {9, "E:\\Kits"}, {10, "1"}}, "E:\\Kits"},
        {"fixed path", {{12, "1"}, {13, "D:\\Fixed"}}, "D:\\Fixed"},
        {"flags off", {{0, "0"}, {1, "Acme.exe"}, {12, "yes"}, {13, "D:\\Fixed"}}, ""},
    };
    // None of these cases sets slot 16 or 17, so an empty result shows no message and raises no
    // flag.
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.items), c.expected) << c.what;
    EXPECT_TRUE(m.shown.empty());
    EXPECT_EQ(m.missing, 0);
}

TEST_F(RunTimeDirRules, FirstRuleThatGivesAFolderWins) {
    // Every rule on: the registered path answers, nothing else is asked.
    const std::map<int, std::string> all = {{0, "1"}, {1, "Acme.exe"}, {2, "1"}, {3, "HKLM\\SOFTWARE\\Acme64\\Path"},
                                            {4, "1"}, {5, "acme.key"},  {6, "1"}, {8, "1"}, {9, "AcmeKit"},
                                            {10, "1"}, {12, "1"}, {13, "D:\\Fixed"}, {18, "1"}, {19, "1"}};
    // The registered path is tried first; once it answers, neither the drive searches nor their
    // hooks (slots 18 and 19) run.
    EXPECT_EQ(Resolve(all), "C:\\Program Files\\Acme");
    EXPECT_EQ(m.before, 0);
    EXPECT_EQ(m.listings, 0);
    // Unregistered: the drive searches come next, each after the hook.
    std::map<int, std::string> searched = all;
    searched[1] = "None.exe";
    searched[5] = "none.key";
    // The registry rule reads Acme64 in the normal view only, since slot 21 is unset, so it fails;
    // the fixed-drive file search fails next, and the folder search finds AcmeKit.
    EXPECT_EQ(Resolve(searched), "E:\\Kits\\AcmeKit");
    EXPECT_EQ(m.before, 2);  // one file search (fixed), one folder search (fixed)
    searched[9] = "NoKit";
    // The fixed path is returned as written, although the machine has no drive D.
    EXPECT_EQ(Resolve(searched), "D:\\Fixed");
    // The end hook ran once in each of the three calls, including the first, which the registry
    // rule answered.
    EXPECT_EQ(m.after, 3);
    EXPECT_TRUE(m.shown.empty());
}

TEST_F(RunTimeDirRules, NotFoundShowsTheFirstNameAndSetsTheFlag) {
    struct Case {
        std::map<int, std::string> items;
        std::string shown;
    };
    const Case cases[] = {
        {{{0, "1"}, {1, "None.exe"}, {4, "1"}, {5, "none.key"}, {6, "1"}, {16, "1"}, {17, "1"}}, "None.exe"},
        {{{2, "1"}, {3, "HKLM\\X\\Y"}, {8, "1"}, {9, "NoKit"}, {16, "1"}, {17, "1"}}, "HKLM\\X\\Y"},
        {{{4, "1"}, {5, "none.key"}, {8, "1"}, {9, "NoKit"}, {16, "1"}, {17, "1"}}, "none.key"},
        {{{8, "1"}, {9, "NoKit"}, {10, "1"}, {16, "1"}, {17, "1"}}, "NoKit"},
        {{{12, "1"}, {16, "1"}, {17, "1"}}, ""},
    };
    int expectedMissing = 0;
    for (const Case& c : cases) {
        m.shown.clear();
        // With slot 16 on, exactly one message is shown per failed call: the app name, else the
        // registry path, else the file name, else the folder name; with only the fixed-path rule
        // on and slot 13 empty, the message is empty.
        EXPECT_EQ(Resolve(c.items), "");
        ASSERT_EQ(m.shown.size(), 1u);
        EXPECT_EQ(m.shown[0], c.shown);
        // Slot 17 is on in every case, so the missing flag is raised once per call.
        EXPECT_EQ(m.missing, ++expectedMissing);
    }
    // Neither asked for: nothing shown, no flag; the end hook runs anyway.
    m.shown.clear();
    const int after = m.after;
    // Slots 16 and 17 are off here, so a failed lookup stays silent.
    EXPECT_EQ(Resolve({{0, "1"}, {1, "None.exe"}}), "");
    EXPECT_TRUE(m.shown.empty());
    EXPECT_EQ(m.missing, expectedMissing);
    EXPECT_EQ(m.after, after + 1);
}

// Results are cached per index; a new descriptor discards that index's cached folder.
TEST(RunTimeDirTable, ResolvedOnceUntilTheDescriptorChanges) {
    RunTimeDirTable table;
    int calls = 0;
    std::string seen;
    auto resolve = [&](const std::string& d) {
        ++calls;
        seen = d;
        return d.empty() ? std::string() : std::string("C:\\Dir");
    };
    // An index never given a descriptor still reaches the resolver once, with an empty descriptor,
    // and that empty result is cached.
    EXPECT_EQ(table.Get(3, resolve), "");  // empty descriptor: resolved once, empty
    EXPECT_EQ(table.Get(3, resolve), "");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, "");
    // Setting a descriptor drops the cached result, so the next Get calls the resolver again.
    table.SetDescriptor(3, "|0|x|");
    EXPECT_EQ(table.Descriptor(3), "|0|x|");
    EXPECT_EQ(table.Get(3, resolve), "C:\\Dir");
    EXPECT_EQ(table.Get(3, resolve), "C:\\Dir");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, "|0|x|");
    for (int n : {0, 9, -1}) {
        // For 0, 9 and -1, unlike 3, setting a descriptor stores no folder, and Get returns empty
        // without calling the resolver.
        table.SetDescriptor(n, "|1|");
        EXPECT_EQ(table.Get(n, resolve), "") << n;
    }
    EXPECT_EQ(calls, 2);
    // Clear drops descriptors and cached results alike, so index 3 is resolved again, now from an
    // empty descriptor.
    table.Clear();
    EXPECT_EQ(table.Descriptor(3), "");
    EXPECT_EQ(table.Get(3, resolve), "");
    EXPECT_EQ(calls, 3);
}

}  // namespace
