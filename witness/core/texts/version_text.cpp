#include "witness/core/texts/version_text.h"

#include "witness/core/crypto/digest.h"
#include "witness/core/texts/format.h"
#include "witness/core/ledger/heartbeat.h"

namespace witness {

std::string versionText(std::string_view program, const std::optional<std::string>& path,
                        const std::expected<std::string, std::string>& bytes) {
  std::string s = std::string(program) + " " + std::string(kVersion) + "\n";
  if (!path) return s + "SHA-256: 找不到本程序文件 / the program's file cannot be found\n";
  s += "本程序文件 / this program's file: " + terminalSafePath(*path) + "\n";
  if (!bytes) return s + "SHA-256: 无法读取 / cannot be read (" + terminalSafePath(bytes.error()) + ")\n";
  return s + "SHA-256: " + sha256Hex(*bytes) + "\n";
}

}  // namespace witness
