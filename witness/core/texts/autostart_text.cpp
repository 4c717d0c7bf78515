/*
 * Builds the text of a systemd user unit and reads the executable's path back out of it;
 * unitExecPath undoes the escaping of systemdQuoted, so a change to one needs the matching change
 * in the other.
 */
#include "witness/core/texts/autostart_text.h"

namespace witness {

std::string systemdQuoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  out += '"';
  return out;
}

std::string unitExecPath(std::string_view unit) {
  // The leading newline ties the match to the start of a line, so the same words later in a line
  // are passed over.
  constexpr std::string_view kKey = "\nExecStart=\"";
  std::size_t at = unit.find(kKey);
  if (at == std::string_view::npos) return {};
  std::string path;
  for (std::size_t i = at + kKey.size(); i < unit.size(); ++i) {
    char c = unit[i];
    if (c == '"' || c == '\n') return c == '"' ? path : std::string();
    // A backslash yields the character after it, while % and $ collapse only when doubled: "%%d"
    // gives "%d", but a lone "%d" stays.
    if ((c == '\\' || c == '%' || c == '$') && i + 1 < unit.size() && unit[i + 1] != '\n') {
      if (c == '\\' || unit[i + 1] == c) ++i;
    }
    path += unit[i];
  }
  return {};
}

std::string autostartUnit(std::string_view exePath) {
  return "# witness --install-autostart 写入 · written by witness --install-autostart;\n"
         "# witness --remove-autostart 删除 · removed by witness --remove-autostart.\n"
         "[Unit]\n"
         "Description=Varnel community witness node\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         systemdQuoted(exePath) +
         "\n"
         "# Stopped by the user (SIGTERM): the node saves and exits 130.\n"
         "SuccessExitStatus=130\n"
         "Restart=on-failure\n"
         "RestartSec=60\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

}  // namespace witness
