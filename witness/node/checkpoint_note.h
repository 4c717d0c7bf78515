// This node's checkpoints: the files of the cross-check beside the state, the
// note that signs a witnessed day's chain value, and witness-checkpoint.txt,
// which holds the latest one for the owner to pass on.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "witness/core/notes/note.h"
#include "witness/node/node_key_file.h"
#include "witness/node/settings.h"

namespace witness {

inline constexpr std::string_view kCheckpointFileName = "witness-checkpoint.txt";
inline constexpr std::string_view kPeersDirName = "witness-peers";
inline constexpr std::string_view kTrustedFileName = "trusted.txt";
inline constexpr std::string_view kCrosscheckFileName = "witness-crosscheck.json";

// Where the cross-check's files are: beside the state file.
struct checkpointPaths {
  std::string Key;         // witness-key.txt
  std::string Checkpoint;  // witness-checkpoint.txt
  std::string Peers;       // witness-peers/, optional
  std::string Trusted;     // witness-peers/trusted.txt
  std::string Crosscheck;  // witness-crosscheck.json
};
checkpointPaths checkpointPathsOf(const settings& config);

// This node's note that the platform at baseURL showed it chain for the
// ledger day `day`, signed at `time`, with its key line. Fails when the
// origin or the day is too long for a note, or signing fails.
std::expected<signedNote, std::string> signCheckpoint(const loadedKey& key,
                                                      std::string_view baseURL,
                                                      std::string_view day,
                                                      std::string_view chain, std::int64_t time);

// Keeps the checkpoint file at path current: unless it holds exactly one
// note by this key for the same origin, day and chain value, and nothing
// else, replaces it with one signed at `time`. Returns the file's text (a
// note in the format, without control characters but its line feeds), or
// why it could not be made or written.
std::expected<std::string, std::string> keepCheckpointFile(const std::string& path,
                                                           const loadedKey& key,
                                                           std::string_view baseURL,
                                                           std::string_view day,
                                                           std::string_view chain,
                                                           std::int64_t time);

}  // namespace witness
