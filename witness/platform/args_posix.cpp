/*
 * Copies argv into owned strings byte for byte, converting no encoding.
 */
#include "witness/platform/args.h"

namespace witness {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace witness
