// Test launcher: winenv.exe [--alone] NAME=VALUE ... -- PROGRAM ARGS...
// Sets the variables (Wine sets AppData and LOCALAPPDATA from its own profile,
// overriding the Unix environment), runs the program with the same standard
// handles, and exits with its exit status. The program runs in a job object
// that is killed when the launcher dies, so a test that kills the launcher
// leaves no agent behind. With --alone the launcher lets go of its console once
// the program is started, so that the program is the console's only process,
// as after a double click, and what it starts outlives the launcher.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/utf.h"

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  bool alone = false;
  for (; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--alone") {
      alone = true;
      continue;
    }
    if (a == L"--") {
      ++i;
      break;
    }
    size_t eq = a.find(L'=');
    if (eq == std::wstring::npos || eq == 0) return 120;
    std::wstring value = a.substr(eq + 1);
    SetEnvironmentVariableW(a.substr(0, eq).c_str(), value.empty() ? nullptr : value.c_str());
  }
  if (i >= argc) return 121;
  std::vector<std::string> args;
  for (int k = i; k < argc; ++k) args.push_back(dv::narrow(argv[k]));
  std::wstring cmd = dv::widen(dv::windowsCommandLine(args));
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // Wine's process start can fail now and then on a heavily loaded machine:
  // try again before giving up.
  // Only a start that never succeeded is reported: the program's own
  // standard error is what the tests read.
  bool started = false;
  DWORD lastError = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(500);
    started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                             nullptr, &si, &pi);
    if (!started) lastError = GetLastError();
  }
  if (!started) {
    fwprintf(stderr, L"winenv: CreateProcessW failed: %lu\n", lastError);
    return 122;
  }
  // A double-clicked program has no job around it: what it starts outlives it.
  if (job && !alone) AssignProcessToJobObject(job, pi.hProcess);
  if (alone) FreeConsole();
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
