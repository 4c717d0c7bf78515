// Files that hold a secret (the node's private key): made once, whole, and on
// POSIX readable and writable by their owner alone.
#pragma once

#include <string>
#include <string_view>

namespace witness {

// Creates the file at path holding exactly bytes, through a temporary file
// in the same folder that is flushed to disk and then moved to path, so that
// no reader ever finds it half written. On POSIX the file has permission bits
// 600 from the moment it exists; on Windows it takes the folder's access
// rules. Fails, leaving whatever is at path untouched, when a file already
// exists there (another process made it first) or writing fails. Returns an
// error text, empty on success.
[[nodiscard]] std::string createPrivateFile(const std::string& path, std::string_view bytes);

}  // namespace witness
