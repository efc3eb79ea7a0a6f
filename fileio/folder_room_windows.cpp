#include <windows.h>

#include <cerrno>
#include <cstring>

#include "diskimage/file_info.h"
#include "diskimage/windows_path.h"
#include "fileio/file_path.h"
#include "fileio/folder_room.h"

// Who may make a file in a folder is a matter of its access list, which the
// create itself asks best: only the volume is asked here.
int RoomForNewFile(const char* target, std::int64_t size) {
  char folder[kMaxPathSize];
  const std::size_t length = FolderLength(target);
  if (length + 2 > sizeof folder) return 0;
  std::memcpy(folder, target, length);
  std::strcpy(folder + length, length == 0 ? ".\\" : "");
  wchar_t wide[kMaxPathSize];
  if (!WidePath(folder, wide, kMaxPathSize)) return 0;
  // Asked through a handle of the folder: asked by its path, Wine reads the
  // volume's label too, and says on standard error that it cannot.
  const HANDLE handle = OpenToLookAt(folder);
  DWORD flags = 0;
  const bool known =
      handle != INVALID_HANDLE_VALUE &&
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (known && (flags & FILE_READ_ONLY_VOLUME) != 0) return EROFS;
  ULARGE_INTEGER room;
  if (!GetDiskFreeSpaceExW(wide, &room, nullptr, nullptr)) return 0;
  return size > 0 && room.QuadPart < static_cast<unsigned long long>(size) ? ENOSPC : 0;
}
