// The evidence root as every kind of evidence folder uses it: the root made,
// the node's own folders in it counted and measured against the limits (100
// folders, 1 GiB in all), and a folder written under a temporary name and
// renamed to a free name once complete, so that no reader finds it half
// written. Not pure: it reads and writes the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace witness {

inline constexpr std::size_t kMaxEvidenceFolders = 100;
inline constexpr std::uint64_t kMaxEvidenceBytes = std::uint64_t{1} << 30;

// The reasons, for the user's eyes, why a folder cannot be added.
inline constexpr std::string_view kEvidenceFoldersFull = "已有 100 个证据文件夹,达到上限";
inline constexpr std::string_view kEvidenceBytesFull = "证据文件夹合计已达 1 GiB 上限";

// Makes the root and the folders above it. Returns the reason, for the user's
// eyes, when it cannot; empty on success.
[[nodiscard]] std::string makeEvidenceRoot(const std::string& root);

// The node's own folders under root (isEvidenceFolderName) and the bytes of
// the files in them.
struct evidenceRootUse {
  std::size_t Folders = 0;
  std::uint64_t Bytes = 0;
};
evidenceRootUse evidenceRootUseOf(const std::string& root);

// The bytes a new folder may take: what is left below kMaxEvidenceBytes.
std::uint64_t evidenceRoomLeft(const evidenceRootUse& u);

// One file of a folder about to be written: its bytes, or the file at
// MoveFrom moved in.
struct evidenceFile {
  std::string Name;
  std::string_view Bytes;
  std::string MoveFrom;
};

// Writes files, in order, into a new folder under root named `name` (name-2,
// name-3, ... when that is taken), first under the temporary name
// ".NAME.partial" (passed over by readers), renamed once every file is in it.
// Returns the folder's full path. Fails with the reason, for the user's eyes
// ("写入失败(...)"), leaving no folder behind (a file moved in goes with it).
std::expected<std::string, std::string> writeEvidenceFolder(const std::string& root,
                                                            const std::string& name,
                                                            const std::vector<evidenceFile>& files);

}  // namespace witness
