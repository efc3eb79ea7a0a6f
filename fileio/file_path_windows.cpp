#include <windows.h>

#include <cerrno>
#include <cwchar>

#include "diskimage/file_info.h"
#include "diskimage/windows_path.h"
#include "fileio/file_path.h"

bool IsFolderSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

bool ResolvePath(const char* path, char* out, std::size_t size) {
  const HANDLE handle = OpenToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  wchar_t final[kMaxPathSize];
  const DWORD length = GetFinalPathNameByHandleW(handle, final, kMaxPathSize,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  const int reason = length == 0 ? ErrnoOfLastError() : ENAMETOOLONG;
  CloseHandle(handle);
  if (length == 0 || length >= kMaxPathSize) {
    errno = reason;
    return false;
  }
  // The name comes as "\\?\C:\..." or "\\?\UNC\server\...". Short enough
  // for every call, it is given as "C:\..." or "\\server\..."; a longer one
  // keeps the prefix, which the wide calls take.
  wchar_t* name = final;
  if (std::wcsncmp(final, L"\\\\?\\UNC\\", 8) == 0 && length - 6 < MAX_PATH) {
    name = final + 6;
    name[0] = L'\\';
  } else if (std::wcsncmp(final, L"\\\\?\\", 4) == 0 && final[4] != L'\0' && final[5] == L':' &&
             length - 4 < MAX_PATH) {
    name = final + 4;
  }
  if (WideCharToMultiByte(CP_UTF8, 0, name, -1, out, static_cast<int>(size), nullptr, nullptr) ==
      0) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}
