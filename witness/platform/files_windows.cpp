// Files on Windows. Every path is converted from UTF-8 and opened through the
// wide API, with the \\?\ prefix once it is long, so folders with Chinese names
// or deeper than 260 characters work.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "witness/platform/files.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

// "<context>: <reason>" for a Windows error code.
std::string windowsError(std::string_view context, DWORD code) {
  std::string out(context);
  out += ": ";
  out += windowsErrorText(code);
  return out;
}

// Owns the handle and closes it when the scope ends, on early returns too. It tests for
// INVALID_HANDLE_VALUE because that, not null, is what CreateFileW returns on failure. It must not
// be copied, or the handle would be closed twice.
struct handleCloser {
  HANDLE h;
  ~handleCloser() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Writes all of bytes; returns 0 or the error code of the failing write.
DWORD writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so each call gets at most 1 GiB; a 3 GiB buffer needs at
    // least three rounds.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    // A successful write of zero bytes would leave the loop turning forever, so it counts as a
    // fault.
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

// Lexically normalised path: both separators become '\', "." parts go, and a
// ".." part removes the part before it (never the root).
std::string normalise(std::string_view path) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  // The root: "C:", or "\\server" of a share (also "\\?" of a long path).
  std::size_t i = 0;
  if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
    i = 2;
    while (i < path.size() && !sep(path[i])) ++i;
  } else if (path.size() >= 2 && path[1] == ':') {
    i = 2;
  }
  std::string out;
  out.reserve(path.size() + 1);
  for (std::size_t k = 0; k < i; ++k) out.push_back(sep(path[k]) ? '\\' : path[k]);
  // "C:x" has a root but no separator after it: it is relative to the current directory of C: and
  // must not turn into "C:\x".
  const bool absolute = i < path.size() && sep(path[i]);
  std::vector<std::string_view> parts;
  while (i < path.size()) {
    while (i < path.size() && sep(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !sep(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    // Empty parts come from a separator at the end of the path; runs of separators are skipped
    // above.
    if (part.empty() || part == ".") continue;
    // A ".." that is already kept cannot be cancelled by another one. "a\..\..\x" drops a, keeps
    // the second ".." and becomes "..\x"; "C:/Users/a/./b/../w" becomes "C:\Users\a\w".
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (part == ".." && absolute) {
      continue;  // nothing lies above the root
    } else {
      parts.push_back(part);
    }
  }
  if (absolute) out.push_back('\\');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('\\');
    out.append(parts[k]);
  }
  // A relative path whose parts cancel out, such as "a\..", means the current directory, which an
  // empty string would not say.
  if (out.empty()) out.push_back('.');
  return out;
}

}  // namespace

// GetModuleFileNameW cuts the path short without saying so except through the
// returned length, so the buffer grows until the whole path fits.
std::optional<std::string> executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // On success n leaves out the terminator and is below the buffer size; a cut path returns the
    // buffer size itself.
    if (n < buf.size()) {
      buf.resize(n);
      return utf8FromWide(buf);
    }
    // The buffer doubles from 260, so the last size tried is 66560; a path that does not fit there
    // gives nothing.
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string siblingPath(const std::string& exe, std::string_view name) {
  std::size_t cut = exe.find_last_of("\\/");
  std::string joined;
  // The separator is kept with the folder, so for "C:\witness.exe" the part kept is "C:\" and not
  // the drive-relative "C:".
  if (cut != std::string::npos) {
    joined = exe.substr(0, cut + 1);
  } else if (exe.size() >= 2 && exe[1] == ':') {
    joined = exe.substr(0, 2);  // "C:witness.exe" lies in C:'s current directory
  }
  joined += name;
  return normalise(joined);
}

// Opens with full sharing, so that others may go on writing, renaming or deleting the file
// meanwhile. The size is compared with maxBytes before anything is read, and a failure in the
// middle returns the error, not the part read so far.
std::expected<std::string, std::string> readWholeFile(const std::string& path,
                                                      std::uint64_t maxBytes) {
  handleCloser f{CreateFileW(apiPath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return std::unexpected(windowsError("read " + path, GetLastError()));
  // Devices and pipes can be opened by name as well; reading one could block or never end.
  if (GetFileType(f.h) != FILE_TYPE_DISK) return std::unexpected("read " + path + ": not a regular file");
  std::string out;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(f.h, &size) && static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    return std::unexpected("read " + path + ": " + std::to_string(size.QuadPart) +
                           " bytes, more than " + std::to_string(maxBytes) + " it may hold");
  }
  // The size only serves to reserve memory; the loop below reads until the end of the file,
  // wherever that is by then.
  if (size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.h, chunk, sizeof chunk, &got, nullptr)) {
      return std::unexpected(windowsError("read " + path, GetLastError()));
    }
    if (got == 0) break;
    out.append(chunk, got);
  }
  return out;
}

// True only if the file can be read and equals bytes exactly. The sizes are compared first, so a
// file of another length is turned down without reading it; after that bytes shrinks from the
// front as chunks match.
bool fileHolds(const std::string& path, std::string_view bytes) {
  handleCloser f{CreateFileW(apiPath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE || GetFileType(f.h) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.h, &size) || static_cast<std::uint64_t>(size.QuadPart) != bytes.size()) {
    return false;
  }
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.h, chunk, sizeof chunk, &got, nullptr)) return false;
    // The file has ended; it is equal only if nothing is left to compare, as it may have been cut
    // short after the size was taken.
    if (got == 0) return bytes.empty();
    // A file that grew after the size check can deliver more than is left in bytes; the length
    // test keeps memcmp from reading past its end.
    if (got > bytes.size() || std::memcmp(chunk, bytes.data(), got) != 0) return false;
    bytes.remove_prefix(got);
  }
}

namespace {

// The final path of the file a symbolic link (or other reparse point) at path
// leads to, so that replacing it keeps the link; path itself when it is no
// reparse point or its target cannot be opened.
std::string followLinks(const std::string& path) {
  DWORD attrs = GetFileAttributesW(apiPath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  // No access rights are needed to ask for the final path, and backup semantics let a link to a
  // folder be opened too. The open follows the link because FILE_FLAG_OPEN_REPARSE_POINT is not
  // given.
  handleCloser f{CreateFileW(apiPath(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return path;
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(f.h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  // When the buffer is too small, n is the size needed; otherwise it is the length without the
  // terminator. Hence the one retry with a larger buffer and the same n >= size test after it.
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(f.h, buf.data(), static_cast<DWORD>(buf.size()), 0);
  }
  if (n == 0 || n >= buf.size()) return path;
  buf.resize(n);
  return utf8FromWide(buf);
}

// The process id in a temporary file name of replaceFile for the file named
// base, "<base>.tmp-<pid>-<n>"; nothing for any other name.
std::optional<DWORD> temporaryOwner(std::string_view name, std::string_view base) {
  // The 5 is the length of ".tmp-", and at least one character must follow it.
  if (name.size() <= base.size() + 5 || name.substr(base.size(), 5) != ".tmp-") return std::nullopt;
  // File names compare without regard to letter case on Windows.
  if (CompareStringOrdinal(wideFromUtf8(std::string(name.substr(0, base.size()))).c_str(), -1,
                           wideFromUtf8(std::string(base)).c_str(), -1, TRUE) != CSTR_EQUAL)
    return std::nullopt;
  name.remove_prefix(base.size() + 5);
  std::size_t dash = name.find('-');
  // Ten digits are enough for the largest DWORD, 4294967295, and cannot overflow the 64-bit sum
  // below.
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
      name.substr(dash + 1).empty() ||
      name.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  unsigned long long pid = 0;
  // For base "state.json", the name "state.json.tmp-412-3" is down to "412-3" here and yields 412.
  for (char c : name.substr(0, dash)) pid = pid * 10 + static_cast<unsigned>(c - '0');
  return static_cast<DWORD>(pid);
}

// Errs towards "runs", since removeStaleTemporaries deletes files on a "no". Access denied means
// the process exists but may not be opened. An ended process can still be opened while others hold
// handles to it, so the wait with no timeout tells whether it has ended.
bool processRuns(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return runs;
}

}  // namespace

bool fileExists(const std::string& path) {
  DWORD attrs = GetFileAttributesW(apiPath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::uint64_t> freeBytesAt(const std::string& dir) {
  ULARGE_INTEGER avail{};
  if (!GetDiskFreeSpaceExW(apiPath(dir).c_str(), &avail, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(avail.QuadPart);
}

bool anythingAt(const std::string& path) {
  // No kind is asked for: files, folders and links count alike, even a link whose target is gone.
  return GetFileAttributesW(apiPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<fileStamp> stampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  // Links are followed first because this call describes the link itself, whose size and times do
  // not change with the target's contents.
  if (!GetFileAttributesExW(apiPath(followLinks(path)).c_str(), GetFileExInfoStandard, &a) ||
      (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  auto join = [](DWORD high, DWORD low) {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296.
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  fileStamp s;
  s.size = join(a.nFileSizeHigh, a.nFileSizeLow);
  s.modified = static_cast<std::int64_t>(
      join(a.ftLastWriteTime.dwHighDateTime, a.ftLastWriteTime.dwLowDateTime));
  // On Windows this field carries the creation time.
  s.changed = static_cast<std::int64_t>(
      join(a.ftCreationTime.dwHighDateTime, a.ftCreationTime.dwLowDateTime));
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  auto nowTicks = static_cast<std::int64_t>(join(now.dwHighDateTime, now.dwLowDateTime));
  // Settled means last written more than two seconds, or 20000000 ticks, ago. Three seconds give
  // 30000000 and true; a time in the future gives a negative difference and false.
  s.settled = nowTicks - s.modified > std::int64_t{2} * 10000000;  // 100 ns units
  return s;
}

void removeStaleTemporaries(const std::string& path) {
  // replaceFile puts its temporaries beside the link's target, so the search has to start from the
  // same followed path.
  const std::string target = followLinks(path);
  std::size_t cut = target.find_last_of("\\/");
  const std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  const std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
  WIN32_FIND_DATAW found{};
  // The pattern is only a first sieve; temporaryOwner then checks each name in full before
  // anything is deleted.
  HANDLE h = FindFirstFileW(apiPath(dir + base + ".tmp-*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = utf8FromWide(found.cFileName);
    auto pid = temporaryOwner(name, base);
    // Files of this process are left alone, since another thread may be inside replaceFile. The
    // continue still reaches FindNextFileW in the loop condition, so the search moves on.
    if (!pid || *pid == GetCurrentProcessId() || processRuns(*pid)) continue;
    (void)DeleteFileW(apiPath(dir + name).c_str());
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

// Writes a temporary file beside the target, flushes it and moves it over the target, so a failure
// before the move leaves the old contents as they were. Returns an empty string on success. The
// temporary shares the target's folder because the move is not allowed to copy between volumes.
std::string replaceFile(const std::string& linkOrPath, std::string_view bytes) {
  const std::string path = followLinks(linkOrPath);
  static std::atomic<unsigned> counter{0};
  // The process id keeps processes apart and the counter keeps calls within one process apart.
  // temporaryOwner parses this form, so the two must change together.
  const std::string tmp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(counter++);
  const std::wstring wtmp = apiPath(tmp);
  std::string err;
  {
    // CREATE_NEW fails if the name is taken, so no existing file is overwritten; returning here
    // leaves no temporary behind to delete.
    handleCloser f{CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return windowsError("create " + tmp, GetLastError());
    if (DWORD e = writeAll(f.h, bytes); e != 0) {
      err = windowsError("write " + tmp, e);
    } else if (!FlushFileBuffers(f.h)) {
      err = windowsError("flush " + tmp, GetLastError());
    }
  }
  // The scope above has closed the handle by now; it was opened without sharing, so the move would
  // fail while it was open. Write-through makes the call return only once the move has reached the
  // disk.
  if (err.empty() && !MoveFileExW(wtmp.c_str(), apiPath(path).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = windowsError("rename " + tmp + " to " + path, GetLastError());
  }
  if (!err.empty()) DeleteFileW(wtmp.c_str());
  return err;
}

// An existing file at the target is replaced. Without MOVEFILE_COPY_ALLOWED a move to another
// volume fails and is not turned into a copy.
std::string moveFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(apiPath(from).c_str(), apiPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return windowsError("move " + from + " to " + to, GetLastError());
  }
  return {};
}

std::string moveFileKeeping(const std::string& from, const std::string& to) {
  // With no flags the call fails when something is already at the target, which is what keeps it.
  if (!MoveFileExW(apiPath(from).c_str(), apiPath(to).c_str(), 0)) {
    return windowsError("move " + from + " to " + to, GetLastError());
  }
  return {};
}

}  // namespace witness
