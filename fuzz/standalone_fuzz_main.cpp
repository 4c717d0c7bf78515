// A stand-in for libFuzzer where the compiler has none: replays the files and
// directories given on the command line, then feeds random mutations of them
// to LLVMFuzzerTestOneInput for -runs=N inputs (default 100000). There is no
// coverage feedback; it exists so that the round-trip checks run under the
// sanitizers with any compiler.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void run(const std::string& s) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Pieces that make mutations likely to stay near well-formed JSON.
const char* const kTokens[] = {"[", "]", "{", "}", ",", ":", "\"", "\\", "\\u", "\\ud800",
                               "\\udc00", "0", "-0", "1e309", "1e-400", "e", ".", "true",
                               "null", " ", "\xff", "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\"a\":"};

std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    std::size_t at = pick(s.size() + 1);
    switch (pick(6)) {
      case 0:  // flip a byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1:  // insert a token
        s.insert(at, kTokens[pick(std::size(kTokens))]);
        break;
      case 2:  // erase a range
        if (!s.empty()) s.erase(at < s.size() ? at : s.size() - 1, 1 + pick(8));
        break;
      case 3: {  // duplicate a range
        std::size_t from = pick(s.size() + 1);
        s.insert(at, s.substr(from, 1 + pick(16)));
        break;
      }
      case 4: {  // splice in part of another seed
        const std::string& o = seeds[pick(seeds.size())];
        std::size_t from = pick(o.size() + 1);
        s.insert(at, o.substr(from, 1 + pick(32)));
        break;
      }
      default:  // cut the tail
        s.resize(at);
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 100000;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-runs=", 6) == 0) {
      runs = std::atol(argv[i] + 6);
      continue;
    }
    if (argv[i][0] == '-') continue;  // other libFuzzer flags are ignored
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) seeds.push_back(fileBytes(e.path()));
    } else {
      seeds.push_back(fileBytes(p));
    }
  }
  for (const std::string& s : seeds) run(s);
  if (seeds.empty()) seeds.push_back("[]");
  std::mt19937_64 rng(12345);
  for (long i = 0; i < runs; ++i) {
    std::string s = seeds[rng() % seeds.size()];
    s = mutate(std::move(s), seeds, rng);
    run(s);
    if (rng() % 64 == 0 && s.size() < 4096) seeds.push_back(std::move(s));
  }
  std::printf("%zu seeds, %ld mutated inputs: no fault\n", seeds.size(), runs);
  return 0;
}
