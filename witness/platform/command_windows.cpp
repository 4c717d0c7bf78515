#include <windows.h>

#include <string_view>
#include <vector>

#include "witness/platform/command.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

// The command started last, in a job of its own so that whatever it starts
// ends with it, and the wait that ends the job at the limit.
struct running {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE wait = nullptr;
};
running last;

VOID CALLBACK endJobAtLimit(PVOID job, BOOLEAN timedOut) {
  if (timedOut) TerminateJobObject(static_cast<HANDLE>(job), 1);
}

VOID CALLBACK endProcessAtLimit(PVOID process, BOOLEAN timedOut) {
  if (timedOut) TerminateProcess(static_cast<HANDLE>(process), 1);
}

void release(running& r) {
  if (r.wait != nullptr) UnregisterWaitEx(r.wait, INVALID_HANDLE_VALUE);
  if (r.process != nullptr) CloseHandle(r.process);
  if (r.job != nullptr) CloseHandle(r.job);
  r = running{};
}

bool sameName(std::wstring_view entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                              static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// The node's environment block with `extra` put in place of variables of the
// same name.
std::wstring environmentBlock(const envVars& extra) {
  std::vector<std::wstring> names;
  for (const auto& [name, value] : extra) names.push_back(wideFromUtf8(name));
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != 0;) {
      std::wstring_view entry(e);
      bool replaced = false;
      for (const std::wstring& n : names) replaced = replaced || sameName(entry, n);
      if (!replaced) {
        block.append(entry);
        block.push_back(L'\0');
      }
      e += entry.size() + 1;
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : extra) {
    block += wideFromUtf8(name) + L"=" + wideFromUtf8(value);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::string startCommand(const std::string& command, const envVars& extra,
                         std::chrono::seconds limit) {
  if (last.process != nullptr) {
    if (WaitForSingleObject(last.process, 0) == WAIT_TIMEOUT)
      return "the previous alarm command is still running";
    release(last);
  }

  std::wstring line = wideFromUtf8(command);
  std::wstring env = environmentBlock(extra);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) return "NUL: " + windowsErrorText(GetLastError());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nul;
  si.StartupInfo.hStdOutput = nul;
  si.StartupInfo.hStdError = nul;
  // Only the NUL handle is inherited, not the node's connections or files.
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<unsigned char> attrs(attrSize);
  si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
  bool haveList = InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &attrSize) &&
                  UpdateProcThreadAttribute(si.lpAttributeList, 0,
                                            PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul, sizeof nul,
                                            nullptr, nullptr);

  running r;
  r.job = CreateJobObjectW(nullptr, nullptr);
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, env.data(),
                                nullptr, &si.StartupInfo, &pi);
  DWORD error = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(si.lpAttributeList);
  CloseHandle(nul);
  if (!started) {
    if (r.job != nullptr) CloseHandle(r.job);
    return "CreateProcess: " + windowsErrorText(error);
  }
  if (r.job != nullptr) AssignProcessToJobObject(r.job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  r.process = pi.hProcess;
  // At the limit the wait times out and ends the job (or the process alone
  // when no job could be made).
  DWORD ms = static_cast<DWORD>(limit.count() * 1000);
  if (r.job != nullptr) {
    RegisterWaitForSingleObject(&r.wait, r.process, endJobAtLimit, r.job, ms, WT_EXECUTEONLYONCE);
  } else {
    RegisterWaitForSingleObject(&r.wait, r.process, endProcessAtLimit, r.process, ms,
                                WT_EXECUTEONLYONCE);
  }
  last = r;
  return {};
}

}  // namespace witness
