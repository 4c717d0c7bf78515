/*
 * Splits the process's UTF-16 command line again and converts each argument to UTF-8, falling back
 * to main()'s argv when the split fails.
 */
#include <windows.h>

#include <shellapi.h>

#include "witness/platform/args.h"
#include "witness/platform/wide_windows.h"

namespace witness {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(utf8FromWide(wide[i]));
  // One allocation holds the pointers and their texts.
  LocalFree(wide);
  return args;
}

}  // namespace witness
