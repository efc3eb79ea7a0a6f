#include <windows.h>

#include <cerrno>
#include <cstring>

#include "diskimage/windows_path.h"
#include "fileio/replacement.h"

namespace {

bool FullWidePath(const char* path, wchar_t* out, DWORD size) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  const DWORD length = GetFullPathNameW(wide, size, out, nullptr);
  if (length == 0 || length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;

// The attributes a file keeps through a replace. The archive attribute is
// left as a new file has it: set, since the data changed.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool AttributesOf(const char* path, DWORD& attributes) {
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
}

// Sets the kept attributes of `path` to those in `attributes`.
bool SetKeptAttributes(const char* path, DWORD attributes) {
  DWORD now;
  if (!AttributesOf(path, now)) return false;
  wchar_t wide[kMaxPathSize];
  if (!WidePath(path, wide, kMaxPathSize)) return false;
  const DWORD wanted = (now & ~kKeptAttributes) | (attributes & kKeptAttributes);
  if (!SetFileAttributesW(wide, wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
}

// Self-relative security descriptors: too large for the stack.
alignas(8) BYTE imageSecurity[64 * 1024];
alignas(8) BYTE newSecurity[64 * 1024];

constexpr SECURITY_INFORMATION kSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

bool SecurityOf(const wchar_t* path, BYTE* descriptor, DWORD size) {
  DWORD needed = 0;
  if (!GetFileSecurityW(path, kSecurity, descriptor, size, &needed)) {
    errno = ErrnoOfLastError();
    return false;
  }
  return true;
}

bool SameSid(PSID a, PSID b) { return a == nullptr || b == nullptr ? a == b : EqualSid(a, b); }

// Whether two descriptors give the same owner, group and access list.
bool SameSecurity(PSECURITY_DESCRIPTOR a, PSECURITY_DESCRIPTOR b) {
  SECURITY_DESCRIPTOR_CONTROL controlA = 0, controlB = 0;
  DWORD revision = 0;
  PSID ownerA = nullptr, ownerB = nullptr, groupA = nullptr, groupB = nullptr;
  BOOL presentA = FALSE, presentB = FALSE, defaulted = FALSE;
  PACL aclA = nullptr, aclB = nullptr;
  if (!GetSecurityDescriptorControl(a, &controlA, &revision) ||
      !GetSecurityDescriptorControl(b, &controlB, &revision) ||
      !GetSecurityDescriptorOwner(a, &ownerA, &defaulted) ||
      !GetSecurityDescriptorOwner(b, &ownerB, &defaulted) ||
      !GetSecurityDescriptorGroup(a, &groupA, &defaulted) ||
      !GetSecurityDescriptorGroup(b, &groupB, &defaulted) ||
      !GetSecurityDescriptorDacl(a, &presentA, &aclA, &defaulted) ||
      !GetSecurityDescriptorDacl(b, &presentB, &aclB, &defaulted)) {
    return false;
  }
  if (((controlA ^ controlB) & SE_DACL_PROTECTED) != 0 || !SameSid(ownerA, ownerB) ||
      !SameSid(groupA, groupB) || presentA != presentB) {
    return false;
  }
  if (aclA == nullptr || aclB == nullptr) return aclA == aclB;
  ACL_SIZE_INFORMATION sizeA{}, sizeB{};
  return GetAclInformation(aclA, &sizeA, sizeof sizeA, AclSizeInformation) &&
         GetAclInformation(aclB, &sizeB, sizeof sizeB, AclSizeInformation) &&
         sizeA.AclBytesInUse == sizeB.AclBytesInUse &&
         std::memcmp(aclA, aclB, sizeA.AclBytesInUse) == 0;
}

// Gives `to` the access list (DACL) of `from`, so that no one may do more
// with the new file than with the old, and its owner and group where this
// user may set them; where not, the new file is this user's, as any file
// this user makes. A file that has them already is left alone: Wine, which
// keeps them as a Unix mode, would set the group's bits from the owner's.
bool TakeSecurityOf(const char* from, const char* to) {
  wchar_t wideFrom[kMaxPathSize];
  wchar_t wideTo[kMaxPathSize];
  if (!WidePath(from, wideFrom, kMaxPathSize) || !WidePath(to, wideTo, kMaxPathSize) ||
      !SecurityOf(wideFrom, imageSecurity, sizeof imageSecurity) ||
      !SecurityOf(wideTo, newSecurity, sizeof newSecurity)) {
    return false;
  }
  if (SameSecurity(imageSecurity, newSecurity) ||
      SetFileSecurityW(wideTo, kSecurity, imageSecurity) ||
      SetFileSecurityW(wideTo, DACL_SECURITY_INFORMATION, imageSecurity)) {
    return true;
  }
  errno = ErrnoOfLastError();
  return false;
}

// Whether another program holds `path` open without sharing its deletion,
// which a replace is refused for as "access denied": an open for deletion
// tells that apart from a lack of rights.
bool HeldOpen(const wchar_t* path) {
  const HANDLE handle =
      CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(handle);
  return false;
}

}  // namespace

bool RenameOver(const char* from, const char* to) {
  // The C library's rename refuses to replace an existing file here.
  wchar_t wideFrom[kMaxPathSize];
  wchar_t wideTo[kMaxPathSize];
  if (!FullWidePath(from, wideFrom, kMaxPathSize) || !FullWidePath(to, wideTo, kMaxPathSize)) {
    return false;
  }
  if (!MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errno = ErrnoOfLastError();
    if (errno == EACCES && HeldOpen(wideTo)) errno = EBUSY;
    return false;
  }
  return true;
}

bool Replacement::LimitNewFile() {
  // The new file allows no more than the image, from before the first byte
  // goes in. It is read-only only once it replaces the image.
  DWORD kept = 0;
  if (!TakeSecurityOf(target, file.Path()) || !AttributesOf(target, kept) ||
      !SetKeptAttributes(file.Path(), kept & ~kReadOnly)) {
    return Fail(Step::kMode, errno);
  }
  attributes = kept;
  return true;
}

bool Replacement::PutInPlace() {
  // Windows replaces no read-only file: for the replace the image is made
  // writable and the new file read-only, so that the image ends read-only.
  // On a failure each is put back as it was.
  const bool readOnly = (attributes & kReadOnly) != 0;
  const bool renamed = (!readOnly || (SetKeptAttributes(file.Path(), attributes) &&
                                      SetKeptAttributes(target, attributes & ~kReadOnly))) &&
                       RenameOver(file.Path(), target);
  if (renamed) return true;
  const int reason = errno;
  if (readOnly) {
    SetKeptAttributes(target, attributes);
    SetKeptAttributes(file.Path(), attributes & ~kReadOnly);
  }
  return Fail(Step::kRename, reason);
}
