// Where the node keeps its files when the executable's folder is not the
// user's to write in (an installed package): the user's own data folder.
// Effects live in data_folder_posix.cpp and data_folder_windows.cpp.
#pragma once

#include <optional>
#include <string>

namespace witness {

// True when this user may create files in the folder that holds the file at
// path.
bool canWriteBeside(const std::string& path);

// True for an executable that a package installed: under /usr/ on POSIX,
// whoever runs it (root may write there, but it is no place for the node's
// files). On Windows always false: a folder of one's own is the rule there.
bool isInstalledExecutable(const std::string& path);

// True when path lies inside the system's temporary folder: where Explorer
// puts a program started from inside a zip, and deletes it again later. On
// POSIX always false (no one runs a program from inside an archive there).
bool inTemporaryFolder(const std::string& path);

// The user's data folder for the node, made when missing: $XDG_DATA_HOME/witness
// or ~/.local/share/witness on POSIX (for root, /var/lib/witness, as for a
// system's service, so that a root run never leaves root's files in another
// user's home that sudo kept as $HOME), %LOCALAPPDATA%\witness on Windows.
// Nothing when it cannot be had.
std::optional<std::string> userDataFolder();

}  // namespace witness
