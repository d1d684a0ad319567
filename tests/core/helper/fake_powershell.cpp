// A stand-in for powershell.exe in the tests (Wine's own prints nothing and
// exits 0 whatever it is given). It appends its arguments and the decoded
// -EncodedCommand script to FAKE_PS_LOG, prints FAKE_PS_OUT on standard output
// and FAKE_PS_ERR on standard error, hangs when FAKE_PS_HANG is "1", and exits
// with FAKE_PS_EXIT.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/encoding.h"
#include "base/utf.h"

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

void put(DWORD which, const std::string& text) {
  DWORD done;
  WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

std::string decode(const std::wstring& encoded) {
  auto bytes = dv::base64Decode(dv::narrow(encoded));
  if (!bytes || bytes->size() % 2) return "<not base64 of UTF-16>";
  std::u16string u;
  for (size_t i = 0; i < bytes->size(); i += 2)
    u += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                               static_cast<unsigned char>((*bytes)[i + 1]) << 8);
  return dv::fromUtf16(u);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string record;
  for (int i = 1; i < argc; ++i) record += dv::narrow(argv[i]) + "\n";
  if (argc > 1) record += "--- script\n" + decode(argv[argc - 1]) + "--- end\n";
  std::wstring log = env(L"FAKE_PS_LOG");
  if (!log.empty()) {
    if (FILE* f = _wfopen(log.c_str(), L"ab")) {
      fwrite(record.data(), 1, record.size(), f);
      fclose(f);
    }
  }
  put(STD_OUTPUT_HANDLE, dv::narrow(env(L"FAKE_PS_OUT")));
  put(STD_ERROR_HANDLE, dv::narrow(env(L"FAKE_PS_ERR")));
  if (env(L"FAKE_PS_HANG") == L"1") Sleep(INFINITE);
  return _wtoi(env(L"FAKE_PS_EXIT").c_str());
}
