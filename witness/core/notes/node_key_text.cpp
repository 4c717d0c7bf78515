/*
 * Turns a key pair into the lines of a key file and back. The reader first drops what an editor
 * may have added, then wants exactly three lines in the order the writer puts them: header,
 * private, public. The private half is checked here digit by digit, while the public half is left
 * to parseVerifierKey.
 */
#include "witness/core/notes/node_key_text.h"

#include <vector>

namespace witness {

std::string encodeKeyFile(std::string_view privateKey, const noteKey& publicKey) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (char ch : privateKey) {
    // char may be signed, and shifting a negative value would index before kHex. As unsigned, 0xA7
    // gives 10 and 7, written "a7".
    const auto b = static_cast<unsigned char>(ch);
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return "# 本节点签名用的私钥。不要把这个文件交给任何人,也不要发到网上。\n"
         "# This node's private signing key. Never give this file to anyone or post it.\n"
         "# 可以公开的是 witness --key 显示的公钥。/ What you may share is the key that "
         "witness --key shows.\n" +
         std::string(kKeyFileHeader) + "\nprivate " + hex + "\npublic " +
         verifierKeyText(publicKey) + "\n";
}

std::expected<keyFileContent, std::string> decodeKeyFile(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // A line that held only a carriage return becomes empty here and is skipped below.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) lines.push_back(line);
  }
  if (lines.size() != 3 || lines[0] != kKeyFileHeader || !lines[1].starts_with("private ") ||
      !lines[2].starts_with("public "))
    return std::unexpected("not a node key file");
  const std::string_view hex = lines[1].substr(8);
  // The loop below relies on this length. A blank after the digits also ends here, as 65
  // characters.
  if (hex.size() != 64) return std::unexpected("the private key is not 64 hex digits");
  keyFileContent k;
  for (std::size_t i = 0; i < 64; i += 2) {
    int v = 0;
    for (char c : hex.substr(i, 2)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return std::unexpected("the private key is not 64 hex digits");
      // The first digit ends up in the high half: "a7" gives 10, then 10 * 16 + 7 = 167.
      v = v << 4 | d;
    }
    k.Private += static_cast<char>(v);
  }
  auto pub = parseVerifierKey(lines[2].substr(7));
  if (!pub) return std::unexpected("the public key: " + pub.error());
  k.Public = std::move(*pub);
  return k;
}

}  // namespace witness
