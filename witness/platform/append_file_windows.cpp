#include <windows.h>

#include <algorithm>

#include "witness/platform/append_file.h"
#include "witness/platform/wide_windows.h"

namespace witness {

struct appendFile {
  HANDLE h = INVALID_HANDLE_VALUE;
  // Kept for the error texts; the handle does the work.
  std::string path;
};

void appendFileCloser::operator()(appendFile* f) const {
  if (f->h != INVALID_HANDLE_VALUE) CloseHandle(f->h);
  delete f;
}

namespace {

std::string windowsError(const std::string& what, DWORD code) {
  return what + ": " + windowsErrorText(code);
}

}  // namespace

std::expected<appendFilePtr, std::string> createAppendFile(const std::string& path) {
  // A new file that only this handle writes: every write lands at its end.
  // GENERIC_WRITE, which FlushFileBuffers needs.
  HANDLE h =
      CreateFileW(apiPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::unexpected(windowsError("create " + path, GetLastError()));
  appendFilePtr f(new appendFile{h, path});
  return f;
}

std::expected<appendFilePtr, std::string> openAppendFile(const std::string& path) {
  HANDLE h =
      CreateFileW(apiPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::unexpected(windowsError("open " + path, GetLastError()));
  appendFilePtr f(new appendFile{h, path});
  // Only this handle writes: from the end on, every write lands at the end.
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(h, zero, nullptr, FILE_END))
    return std::unexpected(windowsError("open " + path, GetLastError()));
  return f;
}

std::expected<appendFilePtr, std::string> openSharedAppendFile(const std::string& path) {
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else
  // appends; the share modes let others read, append to or move the file.
  HANDLE h = CreateFileW(apiPath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return std::unexpected(windowsError("open " + path, GetLastError()));
  appendFilePtr f(new appendFile{h, path});
  if (GetFileType(h) != FILE_TYPE_DISK)
    return std::unexpected("open " + path + ": not a regular file");
  return f;
}

std::optional<std::uint64_t> appendFileSize(appendFile& f) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.h, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<appendFileStatus> statusOf(appendFile& f) {
  FILE_STANDARD_INFO info{};
  if (!GetFileInformationByHandleEx(f.h, FileStandardInfo, &info, sizeof info)) return std::nullopt;
  return appendFileStatus{static_cast<std::uint64_t>(info.EndOfFile.QuadPart),
                          info.DeletePending || info.NumberOfLinks == 0};
}

std::string appendBytes(appendFile& f, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so long input goes in pieces of at most 1 GiB: 2.5 GiB needs
    // at least three writes.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(f.h, bytes.data(), chunk, &written, nullptr))
      return windowsError("write " + f.path, GetLastError());
    // A success that wrote nothing would repeat forever, so it ends as a write fault.
    if (written == 0) return windowsError("write " + f.path, ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
  return {};
}

std::string truncateAppendFile(appendFile& f, std::uint64_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(f.h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(f.h) ||
      !SetFilePointerEx(f.h, LARGE_INTEGER{}, &end, FILE_END))
    return windowsError("truncate " + f.path, GetLastError());
  return {};
}

std::string syncAppendFile(appendFile& f) {
  // Written data may still sit in the system's cache until this flush.
  if (!FlushFileBuffers(f.h)) return windowsError("sync " + f.path, GetLastError());
  return {};
}

}  // namespace witness
