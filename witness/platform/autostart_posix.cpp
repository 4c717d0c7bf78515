#include <filesystem>
#include <system_error>

#include "witness/core/texts/autostart_text.h"
#include "witness/platform/autostart.h"
#include "witness/platform/environment.h"
#include "witness/platform/files.h"

namespace witness {
namespace {

namespace fs = std::filesystem;

// ~/.config/systemd/user, or under $XDG_CONFIG_HOME when that is set.
std::expected<fs::path, std::string> userUnitFolder() {
  std::string config = getEnv("XDG_CONFIG_HOME").value_or("");
  // A variable that is set but empty counts as unset.
  if (config.empty()) {
    std::string home = getEnv("HOME").value_or("");
    if (home.empty()) return std::unexpected("HOME is not set");
    config = home + "/.config";
  }
  return fs::path(config) / "systemd" / "user";
}

}  // namespace

std::expected<std::string, std::string> installAutostart(const std::string& exePath) {
  auto folder = userUnitFolder();
  if (!folder) return std::unexpected(folder.error());
  fs::path wants = *folder / "default.target.wants";
  std::error_code ec;
  // This makes the unit's own folder too, since wants lies inside it.
  fs::create_directories(wants, ec);
  if (ec) return std::unexpected(wants.string() + ": " + ec.message());
  fs::path unit = *folder / kAutostartUnitName;
  std::string err = replaceFile(unit.string(), autostartUnit(exePath));
  if (!err.empty()) return std::unexpected(err);
  // What `systemctl --user enable` does: a link in the target's wants folder.
  fs::path link = wants / kAutostartUnitName;
  // create_symlink fails on an existing name, so the link of an earlier install goes first. An
  // error here is overwritten by the next call, which fails itself if the old link is still there.
  fs::remove(link, ec);
  fs::create_symlink(unit, link, ec);
  if (ec) return std::unexpected(link.string() + ": " + ec.message());
  return unit.string();
}

std::string autostartTarget() {
  auto folder = userUnitFolder();
  if (!folder) return {};
  auto text = readWholeFile((*folder / kAutostartUnitName).string());
  return text ? unitExecPath(*text) : std::string();
}

std::expected<std::string, std::string> removeAutostart() {
  auto folder = userUnitFolder();
  if (!folder) return std::unexpected(folder.error());
  fs::path unit = *folder / kAutostartUnitName;
  std::error_code ec;
  // Removes the link itself, not its target; a missing link is no error.
  fs::remove(*folder / "default.target.wants" / kAutostartUnitName, ec);
  if (ec) return std::unexpected(ec.message());
  bool removed = fs::remove(unit, ec);
  if (ec) return std::unexpected(unit.string() + ": " + ec.message());
  // The result depends on the unit alone: empty when only a link was there.
  return removed ? unit.string() : std::string();
}

std::string autostartNextSteps() {
  return "  现在就启动:         systemctl --user daemon-reload && systemctl --user start witness\n"
         "  开机即启动(不必登录): loginctl enable-linger\n"
         "  查看输出:           journalctl --user -u witness -f\n";
}

}  // namespace witness
