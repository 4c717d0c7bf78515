#include "witness/core/texts/redact.h"

namespace witness {

std::string maskUrlPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // text[0, done) is in out
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", done)) {
    std::size_t start = scheme + 3;
    std::size_t end = text.find_first_of("/?# \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view authority = text.substr(start, end - start);
    std::size_t at = authority.rfind('@');
    std::size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
    if (colon != std::string_view::npos) {
      out.append(text, done, start + colon + 1 - done);
      out += "***";
      done = start + at;
    }
    out.append(text, done, end - done);
    done = end;
  }
  out.append(text, done);
  return out;
}

}  // namespace witness
