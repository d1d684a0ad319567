// Opening pages whose addresses come from the server (the chat, the user's
// data page, a notice's link). Only absolute http and https addresses are
// opened; anything else (a file, a program, another scheme, a text with quotes
// or blanks) is refused and logged, never handed to the shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/config.h"

namespace dv {

// The address was refused: "адрес от сервера не похож на веб-страницу".
extern const Error errNotWebPage;
// Neither Edge nor a default browser opened it.
extern const Error errNoBrowser;

// Why a page did not open, in words for the person at the window: no
// addresses, no error codes (the caller logs the detail).
std::string plainReason(const Error& e);

// Edge's app-window argument: the address in one quoted argument. Only for
// addresses that passed isWebAddress (no quote can end the argument early).
std::string edgeAppArgument(std::string_view url);

// The page in an app-style Edge window (Edge found by its full path), else in
// the default browser.
Result<> chatOpenURL(std::string_view url);
// The page in the default browser.
Result<> openWebPage(std::string_view url);

// What the window's short-lived opening threads run: the problem text for the
// message box, or nothing when the page opened. They block (server requests).
// The chat with a fresh pass:
std::optional<std::string> openChatPage(const Config& cfg);
// The user's data page ("Мои данные"):
std::optional<std::string> openProfilePage(const Config& cfg);
// A notice's link, in the default browser:
std::optional<std::string> openNoticeLink(std::string_view link);

}  // namespace dv
