// Saved files on Windows: a reparse point (link, junction) is never followed.
#include <windows.h>

#include <algorithm>

#include "witness/platform/saved_files.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

std::string notRegular(const std::string& path) {
  return path + ": a link or special file, not a regular file";
}

std::string windowsFault(const std::string& path, DWORD code) {
  return path + ": " + windowsErrorText(code);
}

}  // namespace

savedEntry savedEntryAt(const std::string& path) {
  DWORD a = GetFileAttributesW(wideFromUtf8(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return savedEntry::missing;
  // Tested before the directory bit, because a junction or a link to a directory carries that bit
  // too.
  if (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return savedEntry::other;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return savedEntry::directory;
  return savedEntry::regularFile;
}

std::expected<std::string, std::string> readSavedFile(const std::string& path, std::size_t cap) {
  if (savedEntryAt(path) == savedEntry::other) return std::unexpected(notRegular(path));
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, so the attributes read
  // from the handle below reveal a path swapped since the first look. Sharing for reading alone
  // keeps others from opening the file to write or delete it meanwhile.
  HANDLE h = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(windowsFault(path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return std::unexpected(notRegular(path));
  }
  std::string out;
  std::size_t used = 0;
  std::size_t room = std::min<std::size_t>(cap + 1, 65536);
  for (;;) {
    // Room doubles up to cap + 1, so used passes cap by one byte at most: with cap 100000, a file
    // that fills 100001 bytes is refused.
    if (used == room) room = std::min(room * 2, cap + 1);
    DWORD got = 0;
    BOOL ok = TRUE;
    // ReadFile takes a 32-bit count, so one request is held to 1 GiB and the loop fetches the
    // rest.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(room - used, 1u << 30));
    out.resize_and_overwrite(room, [&](char* buf, std::size_t) {
      ok = ReadFile(h, buf + used, want, &got, nullptr);
      return used + (ok ? got : 0);
    });
    if (!ok) {
      // Taken before CloseHandle, which may change the last error.
      DWORD err = GetLastError();
      CloseHandle(h);
      return std::unexpected(windowsFault(path, err));
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    used += got;
    if (used > cap) {
      CloseHandle(h);
      return std::unexpected(path + ": larger than " + std::to_string(cap) + " bytes");
    }
  }
  CloseHandle(h);
  out.resize(used);
  return out;
}

}  // namespace witness
