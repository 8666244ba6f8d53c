/*
 * Owns one Win32 HANDLE, closing it in reset() or the destructor unless it is null or
 * INVALID_HANDLE_VALUE. A move hands the handle over and leaves the source null, so only one owner
 * ever closes it.
 */
#pragma once
// The owner of a Win32 handle: closed when destroyed, moved but never copied.
#include <windows.h>

#include <utility>

namespace velinor::platform::windows {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    // The self-check keeps a self-move from closing the very handle it would then keep.
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  [[nodiscard]] HANDLE get() const { return handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace velinor::platform::windows
