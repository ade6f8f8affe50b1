// The private temporary folder: its access list read back from the system.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/unpack.h"
#include "sys/files.h"
#include "sys/privatefolder.h"
#include "util/winutils.h"

namespace kx {
namespace {

struct Ace {
    std::string sid;
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
};

struct Access {
    bool read = false;
    bool protectedDacl = false;
    std::vector<Ace> aces;
};

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string s = text;
    LocalFree(text);
    return s;
}

// The access list of `path` as the system reports it.
Access ReadAccess(const std::string& path) {
    Access a;
    DWORD size = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    if (!size) return a;
    std::vector<unsigned char> buf(size);
    PSECURITY_DESCRIPTOR sd = buf.data();
    if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, sd, size, &size)) return a;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE, defaulted = FALSE;
    ACL* acl = nullptr;
    if (!GetSecurityDescriptorControl(sd, &control, &revision) ||
        !GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) || !present || !acl)
        return a;
    a.read = true;
    a.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(acl, i, &raw)) continue;
        const ACE_HEADER* h = static_cast<ACE_HEADER*>(raw);
        if (h->AceType != ACCESS_ALLOWED_ACE_TYPE && h->AceType != ACCESS_DENIED_ACE_TYPE) {
            a.aces.push_back({"other", h->AceType, h->AceFlags, 0});
            continue;
        }
        const ACCESS_ALLOWED_ACE* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        a.aces.push_back({SidText(const_cast<DWORD*>(&ace->SidStart)), h->AceType, h->AceFlags, ace->Mask});
    }
    return a;
}

std::string CurrentUserSidText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size ? size : 1);
    std::string s;
    if (size && GetTokenInformation(token, TokenUser, buf.data(), size, &size))
        s = SidText(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
    CloseHandle(token);
    return s;
}

std::string TempFolderName(const char* leaf) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + leaf + std::to_string(GetCurrentProcessId());
}

const char* const kAdministrators = "S-1-5-32-544";
const char* const kSystem = "S-1-5-18";
const char* const kEveryone = "S-1-1-0";
const char* const kUsers = "S-1-5-32-545";

bool HasSid(const Access& a, const std::string& sid) {
    return std::any_of(a.aces.begin(), a.aces.end(), [&](const Ace& ace) { return ace.sid == sid; });
}

// The user, Administrators and SYSTEM, full control inherited by files and
// folders, nothing else, the parent's entries cut off. A system that stores
// the list as given (Windows) reports exactly that. Wine turns the list into
// the folder's Unix mode and reports a list made from the mode bits (the
// user and SYSTEM, without the protection flag); there the test asks that
// nothing beyond the three is granted and that the user keeps full control.
void ExpectPrivate(const std::string& folder) {
    const Access a = ReadAccess(folder);
    ASSERT_TRUE(a.read) << folder;
    const std::string user = CurrentUserSidText();
    ASSERT_FALSE(user.empty());
    const std::vector<std::string> allowed = {user, kAdministrators, kSystem};
    for (const Ace& ace : a.aces) {
        EXPECT_EQ(ace.type, ACCESS_ALLOWED_ACE_TYPE) << ace.sid;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), ace.sid), allowed.end()) << folder << ": " << ace.sid;
        EXPECT_EQ(ace.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << ace.sid;
        EXPECT_EQ(ace.mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << ace.sid;
    }
    EXPECT_TRUE(HasSid(a, user)) << folder;
    EXPECT_TRUE(HasSid(a, kSystem)) << folder;
    if (a.protectedDacl) {
        std::vector<std::string> sids;
        for (const Ace& ace : a.aces) sids.push_back(ace.sid);
        std::vector<std::string> want = allowed;
        std::sort(sids.begin(), sids.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sids, want) << folder;
    }
}

TEST(PrivateFolder, GrantsUserAdministratorsAndSystemOnly) {
    const std::string folder = TempFolderName("kxprivate");
    DeleteTree(folder, true);
    std::string error;
    ASSERT_TRUE(CreatePrivateFolder(folder, error)) << error;
    ExpectPrivate(folder);

    // An ordinary folder beside it lets everyone in (Everyone or Users may
    // read it): the read-back tells the two apart.
    const std::string plain = folder + "_plain";
    ASSERT_TRUE(CreateDirectoryA(plain.c_str(), nullptr));
    const Access p = ReadAccess(plain);
    EXPECT_TRUE(p.read);
    EXPECT_TRUE(HasSid(p, kEveryone) || HasSid(p, kUsers)) << plain;
    const Access q = ReadAccess(folder);
    EXPECT_FALSE(HasSid(q, kEveryone) || HasSid(q, kUsers)) << folder;
    RemoveDirectoryA(plain.c_str());

    // A folder that exists is never taken over.
    EXPECT_FALSE(CreatePrivateFolder(folder, error));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_TRUE(DeleteTree(folder, true));
    EXPECT_FALSE(CreatePrivateFolder(folder + "\\missing\\leaf", error));
    EXPECT_FALSE(FolderExists(folder + "\\missing"));
}

TEST(PrivateFolder, ExtractionFolderIsMadeAfreshAndPrivate) {
    // The way SetupTempDir and AltTempDir make their folders: a file left in
    // the folder by an earlier run (or planted) is gone, and it is private.
    const std::string name = TempFolderName("SETUP_kx");
    DeleteTree(name, true);
    ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr));
    const std::string planted = name + "\\version.dll";
    ASSERT_TRUE(WriteFileText(planted, "planted", 0, false));
    const std::string dir = MakePrivateTempDir(name);
    EXPECT_EQ(dir, name);
    EXPECT_FALSE(FileExists(planted));
    ExpectPrivate(dir);

    // A folder of that name that cannot be deleted (here: a file of that name
    // held open) is not used: a private sibling is made.
    EXPECT_TRUE(DeleteTree(dir, true));
    ASSERT_TRUE(WriteFileText(name, "not a folder", 0, false));
    HANDLE held = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string other = MakePrivateTempDir(name);
    CloseHandle(held);
    EXPECT_EQ(other.rfind(name + "_", 0), 0u) << other;
    EXPECT_TRUE(FolderExists(other));
    ExpectPrivate(other);
    EXPECT_TRUE(DeleteTree(other, true));
    DeleteFileA(name.c_str());
}

}  // namespace
}  // namespace kx
