// An open file descriptor owned for the length of a scope; closed on every way out.
#pragma once

#include <unistd.h>

#include <utility>

namespace velinor::platform {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  /// Hands the descriptor over; this owner closes nothing afterwards.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace velinor::platform
