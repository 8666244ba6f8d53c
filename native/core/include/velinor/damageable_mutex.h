#pragma once
// A mutex that remembers an abnormal end: when a holder leaves its scope by an exception the
// lock is marked damaged for good, and every later user is refused (like a poisoned mutex),
// so it can answer with its own failure text instead of working on half-changed state.
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace velinor {

class DamageableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(other.owner_), exceptions_(other.exceptions_) {
      other.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->damaged_.store(true);
      owner_->mutex_.unlock();
    }

   private:
    friend class DamageableMutex;
    explicit Guard(DamageableMutex& owner)
        : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}
    DamageableMutex* owner_;
    int exceptions_;
  };

  /// Blocks until the lock is free. Returns std::nullopt, holding nothing, when an earlier
  /// holder ended abnormally.
  [[nodiscard]] std::optional<Guard> lock() {
    mutex_.lock();
    if (damaged_.load()) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

  [[nodiscard]] bool damaged() const { return damaged_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> damaged_{false};
};

}  // namespace velinor
