// Owning wrappers of Win32 handles, for *_win.cpp files only: one type closes
// kernel handles (files, processes, events, mutexes), another any handle with
// its own close function (printers, registry keys, WinHTTP handles).
#pragma once

#ifndef _WIN32
#error "base/win_handle.h is for Windows code only"
#endif

#include <windows.h>

#include <type_traits>
#include <utility>

namespace dv {

// A handle closed by `Close` on destruction; null and INVALID_HANDLE_VALUE count as empty.
template <typename H, auto Close>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(H h) : h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : h_(std::exchange(o.h_, H{})) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, H{}));
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

  H get() const { return h_; }
  // For calls that return a handle through a pointer; the old one is closed first.
  H* out() {
    reset();
    return &h_;
  }
  H release() { return std::exchange(h_, H{}); }
  void reset(H h = H{}) {
    if (valid()) Close(h_);
    h_ = h;
  }
  bool valid() const {
    if constexpr (std::is_same_v<H, HANDLE>) return h_ && h_ != INVALID_HANDLE_VALUE;
    return h_ != H{};
  }
  explicit operator bool() const { return valid(); }

 private:
  H h_{};
};

using UniqueHandle = OwnedHandle<HANDLE, CloseHandle>;

}  // namespace dv
