// Small operating-system services of the user's session: opening an address
// with the shell, the Desktop, Documents and home folders, the system's version line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dv {

// Opens a URL or file with the shell's "open" verb (Windows; the Linux build
// has no shell and returns false). Callers hand it only addresses they trust
// or ones that passed isWebAddress.
bool openURL(std::string_view target);
// ShellExecuteW "open" of `file` with `params` (empty: none), SW_SHOWNORMAL;
// its result code, above 32 for success. 0 in the Linux build.
long shellExecute(std::string_view file, std::string_view params);

// Edge's program file by its full path: the one App Paths registers (the
// machine's, then the user's), else the one in the Program Files folders.
// Never a bare name, which the shell would also look for in the working
// folder. None when Edge is not installed (always in the Linux build).
std::optional<std::filesystem::path> edgeProgram();

// An absolute http or https address without blanks, quotes or control
// characters: the only kind of address from outside that may be opened.
bool isWebAddress(std::string_view url);
// A web address as the shell gets it: a host name in another script
// (https://дорванель.рф/…) in its ASCII form, the rest as it was.
std::string shellWebAddress(std::string_view url);

// The user's Desktop and Documents folders; the home folder + "Desktop" or
// "Documents" when the system has none.
std::filesystem::path userDesktop();
std::filesystem::path userDocuments();
// The user's home folder (USERPROFILE on Windows, HOME elsewhere); empty when unknown.
std::string userHome();

// "Windows 10.0.19045 amd64"
std::string osVersion();

}  // namespace dv
