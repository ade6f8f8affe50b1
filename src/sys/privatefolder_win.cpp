// A folder created with its access list in the same call, so that it never
// exists with the wider rights of its parent.
#include "sys/privatefolder.h"

#include <windows.h>

#include <vector>

namespace kx {

namespace {

// The SID of the user the process runs as, copied out of its token.
bool CurrentUserSid(std::vector<unsigned char>& sid) {
    // The first GetTokenInformation call only learns the needed size, and the second fills the
    // buffer. The buffer has at least one byte so that data() is usable, and a size of 0 counts as
    // failure.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size ? size : 1);
    const bool ok = size && GetTokenInformation(token, TokenUser, buf.data(), size, &size);
    CloseHandle(token);
    if (!ok) return false;
    // User.Sid points into buf, which is freed on return, so the SID is copied out.
    PSID user = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    if (!IsValidSid(user)) return false;
    sid.resize(GetLengthSid(user));
    return CopySid(static_cast<DWORD>(sid.size()), sid.data(), user) != FALSE;
}

// Frees whatever AllocateAndInitializeSid built, on every return path, including when only the
// Administrators SID was made.
struct WellKnownSids {
    PSID admins = nullptr;
    PSID system = nullptr;
    ~WellKnownSids() {
        if (admins) FreeSid(admins);
        if (system) FreeSid(system);
    }
};

}  // namespace

bool CreatePrivateFolder(const std::string& folder, std::string& error) {
    error.clear();
    std::vector<unsigned char> user;
    if (!CurrentUserSid(user)) {
        error = "cannot read the current user's SID";
        return false;
    }
    WellKnownSids known;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &known.admins) ||
        !AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &known.system)) {
        error = "cannot build the well-known SIDs";
        return false;
    }
    PSID sids[3] = {user.data(), known.admins, known.system};
    // Each entry needs an ACCESS_ALLOWED_ACE minus the DWORD that its SidStart shares with the
    // SID, plus the SID's own length.
    DWORD aclSize = sizeof(ACL);
    for (PSID s : sids) aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(s);
    std::vector<unsigned char> aclBuf(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(aclBuf.data());
    bool ok = InitializeAcl(acl, aclSize, ACL_REVISION) != FALSE;
    // Both inherit flags pass the entries on to the files and subfolders created inside.
    for (PSID s : sids)
        ok = ok && AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                         FILE_ALL_ACCESS, s) != FALSE;
    SECURITY_DESCRIPTOR sd;
    ok = ok && InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) &&
         // Protected: the parent's inheritable entries (Everyone, Users, ...) do not flow in.
         SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!ok) {
        error = "cannot build the access list";
        return false;
    }
    // The descriptor is applied by CreateDirectoryA itself; the handle-inheritance flag is
    // irrelevant for a folder.
    SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
    if (!CreateDirectoryA(folder.c_str(), &sa)) {
        const DWORD code = GetLastError();
        // An existing folder gets its own message and is left exactly as it is.
        error = code == ERROR_ALREADY_EXISTS ? "the folder exists already"
                                             : "cannot create the folder (error " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

}  // namespace kx
