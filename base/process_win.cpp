// Children on Windows. Only the pipe ends given to the child are inherited
// (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): an inheritable handle of another thread
// leaking into this child would keep that thread's pipe open for as long as the
// child lives.
#include <windows.h>

#include <memory>

#include "base/command_line.h"
#include "base/files.h"
#include "base/process_sys.h"
#include "base/utf.h"
#include "base/win_handle.h"

namespace dv::sys {

namespace {

// Owns the attribute list that names the handles a child may inherit. get() returns null when the
// list could not be initialised, and the destructor deletes only a list that was.
class ThreadAttributes {
 public:
  explicit ThreadAttributes(DWORD count) {
    SIZE_T size = 0;
    // Called without a buffer, this is expected to fail and only reports the size needed.
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    // Allocating in max_align_t units keeps the list aligned, and the extra unit makes up for the
    // division rounding down: with 8-byte units, 50 bytes give 6 + 1 = 7 units, or 56 bytes.
    buf_ = std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.get());
    if (InitializeProcThreadAttributeList(list, count, 0, &size)) list_ = list;
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  ~ThreadAttributes() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<std::max_align_t[]> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class HandlePipe : public PipeIn {
 public:
  explicit HandlePipe(UniqueHandle h) : h_(std::move(h)) {}
  size_t read(char* buf, size_t size) override {
    for (;;) {
      DWORD got = 0;
      // ERROR_BROKEN_PIPE: every writer has closed its end.
      if (!ReadFile(h_.get(), buf, static_cast<DWORD>(size), &got, nullptr)) return 0;
      if (got > 0) return got;  // zero bytes: an empty write, not the end
    }
  }

 private:
  UniqueHandle h_;
};

class WinChild : public Child {
 public:
  WinChild(UniqueHandle h, DWORD pid) : h_(std::move(h)), pid_(pid) {}
  unsigned long pid() const override { return pid_; }
  std::optional<int> wait(std::chrono::milliseconds limit) override {
    // A negative limit becomes a plain check without waiting. INFINITE is the largest DWORD and
    // means no limit, so anything that long is held one below it and the wait stays bounded.
    auto ms = limit.count() < 0 ? 0 : limit.count();
    DWORD r = WaitForSingleObject(h_.get(), ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms));
    // Both a timeout and a failed wait give nullopt, so the caller sees the child as still
    // running.
    if (r != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(h_.get(), &code)) return -1;
    // Codes above the int range turn negative: 0xC0000005, an access violation, comes out as
    // -1073741819.
    return static_cast<int>(code);
  }
  void kill() override { TerminateProcess(h_.get(), 1); }

 private:
  UniqueHandle h_;
  DWORD pid_;
};

// Builds the block CreateProcessW expects: each entry ends in a zero and one more zero ends the
// block, so "A=1" and "B=2" become A=1\0B=2\0\0. The current variables are read from the same
// layout, where an empty string marks the end.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> current;
  if (wchar_t* all = GetEnvironmentStringsW()) {
    for (const wchar_t* p = all; *p; p += wcslen(p) + 1) current.push_back(narrow(p));
    FreeEnvironmentStringsW(all);
  }
  std::wstring block;
  for (const std::string& e : mergeEnvironment(std::move(current), overrides, true)) {
    block += widen(e);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace

Result<Spawned> spawn(const ProcessOptions& opts) {
  STARTUPINFOEXW si{};
  // The size of the plain structure is given first; it grows to the extended one only when an
  // attribute list is attached below.
  si.StartupInfo.cb = sizeof si.StartupInfo;
  // The starter's show state applies to a program's first ShowWindow: a
  // detached agent given SW_HIDE would bring its window up hidden or
  // minimised. DETACHED_PROCESS alone already means no console.
  if (!opts.detached) {
    si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  // The environment block is made of wchar_t, and without this flag it would be read as ANSI text.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  flags |= opts.detached ? DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP : CREATE_NO_WINDOW;

  UniqueHandle readEnd, writeEnd, nul;
  ThreadAttributes attrs(1);
  // The attribute list keeps a pointer to this array rather than a copy, so the array is declared
  // outside the block below and stays valid until CreateProcessW has run.
  HANDLE inherit[2] = {};
  BOOL inheritHandles = FALSE;
  if (opts.captureOutput) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(readEnd.out(), writeEnd.out(), &sa, 0))
      return fail(osError("pipe", pathFromUtf8(opts.program), GetLastError()));
    // The security attributes made both pipe ends inheritable; the read end is for this process
    // alone.
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // Reading from NUL gives end of file at once, so a child that reads its standard input does
    // not hang.
    nul.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr));
    if (!nul) return fail(osError("open", "NUL", GetLastError()));
    inherit[0] = writeEnd.get();
    inherit[1] = nul.get();
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.get();
    si.StartupInfo.hStdOutput = writeEnd.get();
    si.StartupInfo.hStdError = writeEnd.get();
    inheritHandles = TRUE;
    if (attrs.get() && UpdateProcThreadAttribute(attrs.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                 inherit, sizeof inherit, nullptr, nullptr)) {
      // The larger size, the list pointer and the flag belong together: CreateProcessW looks at
      // lpAttributeList only when told that the structure is the extended one.
      si.StartupInfo.cb = sizeof si;
      si.lpAttributeList = attrs.get();
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
  }

  // The program's path is also the first argument, as a program expects to find its own name
  // there.
  std::vector<std::string> argv{opts.program};
  argv.insert(argv.end(), opts.args.begin(), opts.args.end());
  std::wstring cmd = widen(windowsCommandLine(argv));
  std::wstring env;
  if (!opts.env.empty()) env = environmentBlock(opts.env);
  std::wstring dir = widen(opts.workDir);
  std::wstring program = widen(opts.program);

  // CreateProcessW may write into the command line, so it gets cmd's own buffer and not a constant
  // string. An empty env or dir is passed as null, which means this process's environment or
  // directory.
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, inheritHandles, flags,
                      env.empty() ? nullptr : env.data(), dir.empty() ? nullptr : dir.c_str(),
                      &si.StartupInfo, &pi))
    return fail(osError("start", pathFromUtf8(opts.program), GetLastError()));
  // The thread handle is not needed; the process handle goes to WinChild, which waits on it and
  // closes it.
  CloseHandle(pi.hThread);
  Spawned out;
  out.child = std::make_unique<WinChild>(UniqueHandle(pi.hProcess), pi.dwProcessId);
  if (opts.captureOutput) {
    // Our copy of the write end must go, or the pipe never reports its end.
    writeEnd.reset();
    out.output = std::make_unique<HandlePipe>(std::move(readEnd));
  }
  return out;
}

}  // namespace dv::sys
