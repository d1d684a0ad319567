// The program's entry: arguments in UTF-8, then agentMain.
#include <string>
#include <vector>

#include "app/commands.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "base/console.h"
#include "base/dynlib.h"
#include "base/utf.h"

int main() {
  dv::hardenDllSearch();
  dv::attachParentConsole();
  // The narrow argv of the C runtime is in the ANSI code page: take the wide one.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(dv::narrow(argv[i]));
  if (argv) LocalFree(argv);
  return dv::agentMain(std::move(args));
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dv::agentMain(std::move(args));
}
#endif
