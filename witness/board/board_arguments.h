// witness-board's command line: what a run serves and from where, and the
// texts of --help and --version. Pure: no I/O.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "witness/board/board_store.h"

namespace witness {

struct boardSettings {
  bool Help = false;
  bool Version = false;
  dbTarget Db{.postgres = false, .where = "witness-board.sqlite"};
  std::string Host = "127.0.0.1";
  int Port = 8700;
  int Threads = 0;          // 0: kDefaultThreads
  int NewKeysPerAddress = 0;  // set from kDefaultNewKeysPerAddress by parseBoardArguments
  bool ForwardedFor = false;
};

// The settings of a run from its arguments, the program's name first. Error:
// one line that names the argument and what it should be.
std::expected<boardSettings, std::string> parseBoardArguments(const std::vector<std::string>& args);

// The usage text printed by --help.
std::string boardUsageText();

// "witness-board VERSION".
std::string boardVersionText();

}  // namespace witness
