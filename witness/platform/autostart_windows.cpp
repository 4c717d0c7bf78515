#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "witness/platform/autostart.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

// The leading backslash joins the name to the folder, which comes without a trailing one.
constexpr const wchar_t* kShortcutName = L"\\Varnel 见证节点.lnk";

// The user's Startup folder: what it holds starts at log-on.
std::expected<std::wstring, std::string> startupFolder() {
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &path);
  if (FAILED(hr)) {
    // The buffer is the caller's to free even after a failure; freeing null does nothing.
    CoTaskMemFree(path);
    return std::unexpected("SHGetKnownFolderPath: " + windowsErrorText(static_cast<DWORD>(hr)));
  }
  std::wstring out(path);
  CoTaskMemFree(path);
  return out;
}

std::string hresultText(const char* what, HRESULT hr) {
  return std::string(what) + ": " + windowsErrorText(static_cast<DWORD>(hr));
}

}  // namespace

std::expected<std::string, std::string> installAutostart(const std::string& exePath) {
  auto folder = startupFolder();
  if (!folder) return std::unexpected(folder.error());
  std::wstring link = *folder + kShortcutName;
  std::wstring exe = wideFromUtf8(exePath);
  // The part before the last separator: C:\node\witness.exe gives C:\node.
  std::wstring dir = exe.substr(0, exe.find_last_of(L"\\/"));

  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell));
  // Errors are gathered here instead of returned at once, so that the releases and CoUninitialize
  // below still run.
  std::string err;
  if (FAILED(hr)) {
    err = hresultText("CoCreateInstance", hr);
  } else {
    shell->SetPath(exe.c_str());
    shell->SetWorkingDirectory(dir.c_str());
    shell->SetDescription(L"Varnel 社区见证节点");
    IPersistFile* file = nullptr;
    // Success adds a reference, so file and shell each need their own Release.
    hr = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr)) {
      err = hresultText("QueryInterface", hr);
    } else {
      hr = file->Save(link.c_str(), TRUE);
      if (FAILED(hr)) err = hresultText("IPersistFile::Save", hr);
      file->Release();
    }
    shell->Release();
  }
  // Balances only a successful CoInitializeEx, S_FALSE included, and comes after the interfaces
  // are released.
  if (SUCCEEDED(init)) CoUninitialize();
  if (!err.empty()) return std::unexpected(err);
  return utf8FromWide(link);
}

std::string autostartTarget() {
  auto folder = startupFolder();
  if (!folder) return {};
  std::wstring link = *folder + kShortcutName;
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string target;
  IShellLinkW* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&shell)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t path[MAX_PATH * 4] = {};
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell->GetPath(path, MAX_PATH * 4, nullptr, SLGP_RAWPATH)))
        target = utf8FromWide(path);
      file->Release();
    }
    shell->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return target;
}

std::expected<std::string, std::string> removeAutostart() {
  auto folder = startupFolder();
  if (!folder) return std::unexpected(folder.error());
  std::wstring link = *folder + kShortcutName;
  if (DeleteFileW(link.c_str())) return utf8FromWide(link);
  DWORD e = GetLastError();
  // A shortcut that is already gone is success with an empty path.
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::string();
  return std::unexpected(utf8FromWide(link) + ": " + windowsErrorText(e));
}

// The shortcut starts the node at the next log-in; nothing more to do.
std::string autostartNextSteps() { return {}; }

}  // namespace witness
