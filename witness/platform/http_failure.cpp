// The kinds of GET failure, read from the failure texts that both HTTP
// backends make ("GET <url>: <why>", the URL with no space in it).
#include "witness/platform/http.h"

namespace witness {

getFailure getFailureOf(std::string_view failure) {
  auto endsWith = [&](std::string_view why) {
    return failure.size() > why.size() + 2 && failure.ends_with(why) &&
           failure.substr(failure.size() - why.size() - 2, 2) == ": ";
  };
  if (endsWith(kBodyTooLarge)) return getFailure::tooLarge;
  if (endsWith("out of memory")) return getFailure::outOfMemory;
  return getFailure::other;
}

}  // namespace witness
