/*
 * Runs a command line as a Windows process with no window and its standard handles on NUL, and
 * reports how it ended. Two slots each hold at most one started command; starting creates the
 * process suspended, puts it in a job, resumes it and arms a timer. Callers then poll, wait, or
 * end everything, and a finished command's outcome is handed over once because collecting it frees
 * the slot. The slots have no lock; the one field shared with the timer's thread is read and
 * written with interlocked calls.
 */
#include <windows.h>

#include <string_view>
#include <vector>

#include "witness/platform/command.h"
#include "witness/platform/wide_windows.h"

namespace witness {
namespace {

// A started command, in a job object of its own: whatever it starts belongs
// to the job, the job ends with the node (its last handle closes), and a
// timer ends the job at the limit.
struct running {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE timer = nullptr;
  LONG killedAtLimit = 0;  // set by the timer's thread
};
running* slots[2] = {nullptr, nullptr};

// Gives a reference to the slot itself, so when release() nulls its argument the slot becomes
// free.
running*& slotOf(commandSlot s) { return slots[s == commandSlot::alarm ? 0 : 1]; }

// A failed query counts as no active processes.
DWORD activeProcesses(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr))
    return 0;
  return info.ActiveProcesses;
}

// Runs on a timer-queue thread. The count is checked first, so a command that ended in time but
// was not collected yet is not marked as killed; a shell that ended but left a child running is.
VOID CALLBACK endJobAtLimit(PVOID param, BOOLEAN) {
  auto* r = static_cast<running*>(param);
  if (activeProcesses(r->job) > 0) {
    InterlockedExchange(&r->killedAtLimit, 1);
    TerminateJobObject(r->job, 1);
  }
}

// The timer goes first: INVALID_HANDLE_VALUE makes the deletion wait for a callback that is
// already running, which still uses r and its job. Closing the job or deleting r earlier would
// leave that callback with freed memory.
void release(running*& r) {
  if (r == nullptr) return;
  if (r->timer != nullptr) DeleteTimerQueueTimer(nullptr, r->timer, INVALID_HANDLE_VALUE);
  if (r->process != nullptr) CloseHandle(r->process);
  if (r->job != nullptr) CloseHandle(r->job);
  delete r;
  r = nullptr;
}

// The outcome once the process and everything in its job have ended; a wait
// gives up as soon as giveUp, when given, says so.
std::optional<commandOutcome> collect(running*& r, bool wait,
                                      const std::function<bool()>& giveUp = {}) {
  if (r == nullptr) return std::nullopt;
  for (;;) {
    // A zero timeout makes this a poll; the 50 ms sleep below sets the pace of a wait.
    bool processDone = WaitForSingleObject(r->process, 0) == WAIT_OBJECT_0;
    if (processDone && activeProcesses(r->job) == 0) break;
    // Tested after the check for the end, so a finished command gives its outcome even when giveUp
    // would say yes. Giving up leaves the slot and its timer as they are.
    if (!wait || (giveUp && giveUp())) return std::nullopt;
    Sleep(50);
  }
  commandOutcome o;
  DWORD code = 0;
  GetExitCodeProcess(r->process, &code);
  // If the limit ended the process itself, this is the 1 passed to TerminateJobObject; if it had
  // ended before its children, it is its own code.
  o.exitStatus = static_cast<int>(code);
  // Exchanging 0 for 0 changes nothing and serves as an atomic read.
  o.killedAtLimit = InterlockedCompareExchange(&r->killedAtLimit, 0, 0) != 0;
  release(r);
  return o;
}

// Compares without case. For the name PATH, "Path=C:\x" matches, since entry[4] is '=', while
// "PATHEXT=.EXE" has 'E' there and does not.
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
    // The block is a run of null-terminated strings closed by an empty one, hence the step of size
    // + 1 below.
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
  // A second null after the last entry closes the block.
  block.push_back(L'\0');
  return block;
}

}  // namespace

std::string startCommand(commandSlot slot, const std::string& command, const envVars& extra,
                         std::chrono::seconds limit) {
  running*& last = slotOf(slot);
  // Collecting here also frees a finished command's slot; an outcome nobody fetched is dropped.
  if (last != nullptr && !collect(last, false)) return "the previous command is still running";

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
  // This first call just reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<unsigned char> attrs(attrSize);
  si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
  bool haveList =
      InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &attrSize) &&
      UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul,
                                sizeof nul, nullptr, nullptr);

  auto* r = new running;
  r->job = CreateJobObjectW(nullptr, nullptr);
  if (r->job == nullptr) {
    DWORD error = GetLastError();
    CloseHandle(nul);
    if (haveList) DeleteProcThreadAttributeList(si.lpAttributeList);
    delete r;
    return "CreateJobObject: " + windowsErrorText(error);
  }
  // The job's last handle is the node's: when the node ends, so does the job.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(r->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  PROCESS_INFORMATION pi{};
  // Suspended, so the process cannot start a child before it is in the job; such a child would
  // escape the limit.
  DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // CreateProcessW may write into the command line, so it gets the local copy's buffer.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, env.data(),
                                nullptr, &si.StartupInfo, &pi);
  // Saved before the cleanup calls, which may overwrite the last error.
  DWORD error = GetLastError();
  if (haveList) DeleteProcThreadAttributeList(si.lpAttributeList);
  CloseHandle(nul);
  if (!started) {
    CloseHandle(r->job);
    delete r;
    return "CreateProcess: " + windowsErrorText(error);
  }
  if (!AssignProcessToJobObject(r->job, pi.hProcess)) {
    error = GetLastError();
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(r->job);
    delete r;
    return "AssignProcessToJobObject: " + windowsErrorText(error);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  r->process = pi.hProcess;
  DWORD ms = static_cast<DWORD>(limit.count() * 1000);
  // A period of 0 makes it fire once; a limit of 2 s gives 2000 ms, counted from here.
  CreateTimerQueueTimer(&r->timer, nullptr, endJobAtLimit, r, ms, 0, WT_EXECUTEONLYONCE);
  last = r;
  return {};
}

std::optional<commandOutcome> commandEnded(commandSlot slot) {
  return collect(slotOf(slot), false);
}

std::optional<commandOutcome> waitForCommand(commandSlot slot,
                                             const std::function<bool()>& giveUp) {
  return collect(slotOf(slot), true, giveUp);
}

// Outcomes are discarded, and each occupied slot can hold the caller for up to 5 seconds.
void endCommands() {
  for (running*& r : slots) {
    if (r == nullptr) continue;
    TerminateJobObject(r->job, 1);
    // Ended at once; the wait is for the system to finish with them.
    WaitForSingleObject(r->process, 5000);
    release(r);
  }
}

}  // namespace witness
