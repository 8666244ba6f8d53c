#pragma once
// Waiting on a worker for an answer from the window's thread, on both platforms.
#include <atomic>
#include <chrono>
#include <future>
#include <optional>

namespace velinor::host {

/// Waits for an answer from the window's thread, giving up when the window is gone.
template <typename T>
std::optional<T> await_window(std::future<T>& answer, const std::atomic<bool>& window_gone) {
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (window_gone.load()) return std::nullopt;
  }
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;  // the job ended without answering
  }
}

}  // namespace velinor::host
