// The version block of the built program, as Explorer's Properties and Task
// Manager read it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/utf.h"
#include "build_settings.h"

namespace dv {
namespace {

// Each failure gives a bracketed text of its own, so a failed comparison prints which step went
// wrong: no block, a block that cannot be read, or no such string in it.
std::string versionText(const std::wstring& exe, const wchar_t* name) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return "<no version block>";
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return "<unreadable>";
  // The path names one exact string table; strings stored under another language and code page key
  // count as missing.
  std::wstring key = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
  wchar_t* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
    return "<missing>";
  // The length may count the closing zero, which would spoil the comparison, so that one is
  // dropped; a length of 0 gives an empty text. The value points into block, so it has to become a
  // string of its own before block goes.
  return narrow(std::wstring_view(value, len && value[len - 1] == 0 ? len - 1 : len));
}

// The four numbers of the fixed block, as "a.b.c.d".
std::string fixedVersion(const std::wstring& exe, bool product) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data()))
    return "<no version block>";
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &len) || !info)
    return "<missing>";
  DWORD ms = product ? info->dwProductVersionMS : info->dwFileVersionMS;
  DWORD ls = product ? info->dwProductVersionLS : info->dwFileVersionLS;
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
         std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
}

// The application manifest's own identity line.
std::string manifestIdentity(const std::wstring& exe) {
  HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) return "<unreadable>";
  std::string text;
  if (HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (HGLOBAL g = LoadResource(m, r))
      text.assign(static_cast<const char*>(LockResource(g)), SizeofResource(m, r));
  }
  // The resource pointer is invalid after this call, so text must hold its copy by now.
  FreeLibrary(m);
  size_t at = text.find("<assemblyIdentity");
  // The cut ends before the closing mark. If there is none, the count exceeds what is left and
  // substr takes the rest.
  return at == std::string::npos ? "<missing>" : text.substr(at, text.find("/>", at) - at);
}

TEST(VersionBlock, TextsReadRightInTheBuiltProgram) {
  std::wstring exe = widen(DORVANELLE_BINARY_DIR "/Dorvanelle.exe");
  ASSERT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES) << "build the program first";
  EXPECT_EQ(versionText(exe, L"FileDescription"), "Dorvanelle — печать этикеток");
  EXPECT_EQ(versionText(exe, L"ProductName"), "Dorvanelle");
  EXPECT_EQ(versionText(exe, L"ProductVersion"), build::kVersion);
  EXPECT_EQ(versionText(exe, L"FileVersion"), build::kVersion);
}

// The PE header: a program made for Remote Desktop hosts as well.
TEST(VersionBlock, TheProgramIsTerminalServerAware) {
  std::wstring exe = widen(DORVANELLE_BINARY_DIR "/Dorvanelle.exe");
  HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(m, nullptr) << "build the program first";
  // A data-file handle points one past the image's first byte.
  auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(m) & ~uintptr_t{3});
  // The mask cleared the two low bits, which tell how the file was loaded and are no part of the
  // address; header offsets count from the true base.
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  EXPECT_TRUE(nt->OptionalHeader.DllCharacteristics &
              IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE);
  FreeLibrary(m);
}

// Each program says the version it was built with: the update tests' agents
// link the product's code with versions of their own.
TEST(VersionBlock, EveryProgramSaysItsOwnVersion) {
  for (std::string v : {"0.8.0", "0.9.0"}) {
    std::wstring exe = widen(DORVANELLE_BINARY_DIR "/tests/update-agents/" + v + "/Dorvanelle.exe");
    ASSERT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES) << v;
    EXPECT_EQ(versionText(exe, L"FileVersion"), v);
    EXPECT_EQ(versionText(exe, L"ProductVersion"), v);
    // The fixed block has four numbers where the version has three, so 0.8.0 is expected as
    // 0.8.0.0.
    EXPECT_EQ(fixedVersion(exe, false), v + ".0");
    EXPECT_EQ(fixedVersion(exe, true), v + ".0");
    // Name and version are searched as one run of text, so the manifest must give them in this
    // order, one space apart.
    EXPECT_NE(manifestIdentity(exe).find("name=\"Dorvanelle.Agent\" version=\"" + v + ".0\""),
              std::string::npos)
        << manifestIdentity(exe);
  }
}

}  // namespace
}  // namespace dv
