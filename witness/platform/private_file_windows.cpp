/*
 * Has replaceFile write the secret under a name made from the process id and a counter, then moves
 * it with moveFileKeeping; if either step fails, the temporary file is removed.
 */
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "witness/platform/files.h"
#include "witness/platform/private_file.h"

namespace witness {

std::string createPrivateFile(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path + ".new-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(counter++);
  std::string err = replaceFile(tmp, bytes);
  if (err.empty()) err = moveFileKeeping(tmp, path);
  if (!err.empty()) {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing and hiding err.
    std::filesystem::remove(std::filesystem::path(std::u8string(tmp.begin(), tmp.end())), ec);
  }
  return err;
}

}  // namespace witness
