// The version block of the built program, as Explorer's Properties and Task
// Manager read it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/utf.h"

namespace dv {
namespace {

std::string versionText(const std::wstring& exe, const wchar_t* name) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return "<no version block>";
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return "<unreadable>";
  std::wstring key = std::wstring(L"\\StringFileInfo\\041904B0\\") + name;
  wchar_t* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
    return "<missing>";
  return narrow(std::wstring_view(value, len && value[len - 1] == 0 ? len - 1 : len));
}

TEST(VersionBlock, TextsReadRightInTheBuiltProgram) {
  std::wstring exe = widen(DORVANELLE_BINARY_DIR "/Dorvanelle.exe");
  ASSERT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES) << "build the program first";
  EXPECT_EQ(versionText(exe, L"FileDescription"), "Dorvanelle — печать этикеток");
  EXPECT_EQ(versionText(exe, L"ProductName"), "Dorvanelle");
  EXPECT_EQ(versionText(exe, L"ProductVersion"), "0.8.0");
}

}  // namespace
}  // namespace dv
