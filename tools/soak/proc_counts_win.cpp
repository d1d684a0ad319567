// proc_counts.exe NAME: for every running process of that file name, one line
// "PID HANDLES GDI USER" (the kernel handles, GDI and USER objects it holds),
// as the long runs sample them. Exit status 1 when none runs.
//
// The handles are counted in the system's handle list: Wine 8 answers
// GetProcessHandleCount with 0 for every process, but lists each handle.
// GetGuiResources is a stub there (0 for every process).
#include <windows.h>
// tlhelp32.h needs the types of windows.h.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <vector>

namespace {

struct HandleEntry {  // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX
  PVOID object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTrace;
  USHORT typeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleList {  // SYSTEM_HANDLE_INFORMATION_EX
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
using QuerySystem = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kExtendedHandleInformation = 64;

// Handles per process id; empty when the system does not list them.
std::map<ULONG_PTR, long> handleCounts() {
  std::map<ULONG_PTR, long> counts;
  auto query = reinterpret_cast<QuerySystem>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  if (!query) return counts;
  std::vector<unsigned char> buf(1 << 20);
  for (int i = 0; i < 8; ++i) {
    ULONG need = 0;
    LONG st = query(kExtendedHandleInformation, buf.data(), static_cast<ULONG>(buf.size()), &need);
    if (st == 0) {
      auto* list = reinterpret_cast<HandleList*>(buf.data());
      for (ULONG_PTR k = 0; k < list->count; ++k) ++counts[list->entries[k].pid];
      return counts;
    }
    buf.resize(std::max<size_t>(buf.size() * 2, need + 4096));
  }
  return counts;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::map<ULONG_PTR, long> counts = handleCounts();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 3;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  int found = 0;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (_wcsicmp(e.szExeFile, argv[1]) != 0) continue;
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, e.th32ProcessID);
    if (!p) continue;
    long handles = -1;
    if (auto it = counts.find(e.th32ProcessID); it != counts.end()) handles = it->second;
    DWORD count = 0;
    if (handles < 0 && GetProcessHandleCount(p, &count)) handles = static_cast<long>(count);
    long gdi = static_cast<long>(GetGuiResources(p, GR_GDIOBJECTS));
    long user = static_cast<long>(GetGuiResources(p, GR_USEROBJECTS));
    std::printf("%lu %ld %ld %ld\n", e.th32ProcessID, handles, gdi, user);
    CloseHandle(p);
    ++found;
  }
  CloseHandle(snap);
  return found ? 0 : 1;
}
