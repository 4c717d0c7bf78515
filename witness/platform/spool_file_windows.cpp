/*
 * Keeps a file open under a temporary name for writes at chosen offsets, then closes it and moves
 * it to its final name, or deletes it when its owning pointer goes. An invalid handle means
 * writing is over, while placed tells whether the move succeeded. The two change separately, so
 * after a failed move the file can be moved again and is still deleted if dropped.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "witness/platform/files.h"
#include "witness/platform/spool_file.h"
#include "witness/platform/wide_windows.h"

namespace witness {

struct spoolFile {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string path;
  bool placed = false;  // moved to its final name
};

void spoolFileCloser::operator()(spoolFile* f) const {
  if (f->h != INVALID_HANDLE_VALUE) CloseHandle(f->h);
  if (!f->placed) (void)DeleteFileW(wideFromUtf8(f->path).c_str());
  delete f;
}

namespace {

std::string windowsError(const std::string& what, DWORD code) {
  return what + ": " + windowsErrorText(code);
}

}  // namespace

std::expected<spoolFilePtr, std::string> createSpoolFile(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string prefix = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-";
  // A name left by a dead process of the same id is passed over.
  for (int tries = 0;; ++tries) {
    std::string tmp = prefix + std::to_string(counter++);
    // Readers may open it meanwhile; the closer deletes it.
    HANDLE h =
        CreateFileW(wideFromUtf8(tmp).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return spoolFilePtr(new spoolFile{h, std::move(tmp), false});
    // Saved at once, since building the error text may change the thread's last error.
    DWORD e = GetLastError();
    if ((e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) || tries >= 100)
      return std::unexpected(windowsError("create " + tmp, e));
  }
}

const std::string& spoolFilePath(const spoolFile& f) { return f.path; }

std::string writeSpoolAt(spoolFile& f, std::uint64_t offset, std::string_view bytes) {
  if (f.h == INVALID_HANDLE_VALUE) return "write " + f.path + ": closed";
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so longer input goes out in pieces of at most 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // On a handle opened for synchronous writes the offset is where this one lands.
    OVERLAPPED at{};
    // The 64-bit offset is split into halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!WriteFile(f.h, bytes.data(), chunk, &written, &at))
      return windowsError("write " + f.path, GetLastError());
    // Success with nothing written would repeat forever, so it is reported as a write fault.
    if (written == 0) return windowsError("write " + f.path, ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
    offset += written;
  }
  return {};
}

std::string placeSpoolFile(spoolFile& f, const std::string& to) {
  if (f.placed) return "move " + f.path + ": already moved";
  if (f.h != INVALID_HANDLE_VALUE) {
    HANDLE h = f.h;
    // Cleared before the close, so that the closer does not close the handle a second time,
    // whatever CloseHandle returns.
    f.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return windowsError("close " + f.path, GetLastError());
  }
  if (std::string err = moveFileKeeping(f.path, to); !err.empty()) return err;
  f.placed = true;
  f.path = to;
  return {};
}

}  // namespace witness
