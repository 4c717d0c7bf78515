// Fuzz target: the text forms the node prints. formatId over any value that
// reads, formatFixed0 over the first 8 bytes taken as a double, and
// terminalSafe over the raw bytes, whose output must hold no control
// character, no C1 control and no line or paragraph separator.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "witness/core/texts/format.h"
#include "witness/core/json/json_reader.h"

using namespace witness;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkTerminalSafe(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    check(b >= 0x20 && b != 0x7f);
    if (b == 0xc2 && i + 1 < out.size()) {
      const auto n = static_cast<unsigned char>(out[i + 1]);
      check(n < 0x80 || n > 0x9f);
    }
    if (b == 0xe2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x80) {
      const auto n = static_cast<unsigned char>(out[i + 2]);
      check(n != 0xa8 && n != 0xa9);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  checkTerminalSafe(terminalSafe(text));

  if (size >= 8) {
    double x;
    std::memcpy(&x, data, 8);
    const std::string f = formatFixed0(x);
    check(!f.empty());
    if (std::isnan(x)) {
      // any text will do, as long as nothing breaks
    } else if (std::isinf(x)) {
      check(f == (x > 0 ? "+Inf" : "-Inf"));
    } else {
      // Digits only, after an optional minus sign, and the sign follows x.
      std::size_t i = f[0] == '-' ? 1 : 0;
      check(i < f.size());
      for (std::size_t k = i; k < f.size(); ++k) check(f[k] >= '0' && f[k] <= '9');
      check((f[0] == '-') == std::signbit(x));
      // Within one half of x (exactly: the whole number nearest x).
      check(std::strtod(f.c_str(), nullptr) == std::nearbyint(x));
    }
  }

  auto doc = readJSON(text, readMode::firstValue);
  if (doc) {
    const std::string id = formatId(rootOf(*doc));
    checkTerminalSafe(terminalSafe(id));
  }
  return 0;
}
