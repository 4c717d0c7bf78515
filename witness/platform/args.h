// The command line's arguments as UTF-8 texts (Windows hands main() its
// arguments in the local code page; the backend asks for them in UTF-16).
#pragma once

#include <string>
#include <vector>

namespace witness {

// Every argument, the program's name first.
std::vector<std::string> commandLineArgs(int argc, char** argv);

}  // namespace witness
