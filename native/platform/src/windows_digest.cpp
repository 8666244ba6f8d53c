// SHA-256 through CNG (BCrypt), the system's own cryptography.
#include <windows.h>
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "velinor/platform/digest.h"

namespace velinor::platform {

namespace {

// Non-negative NTSTATUS values are success or informational codes, and both are taken as success.
bool succeeded(NTSTATUS status) {
  return status >= 0;
}

class AlgorithmHandle {
 public:
  // A failed open leaves the handle null. sha256 checks for that before each use instead of the
  // constructor throwing.
  AlgorithmHandle() {
    if (!succeeded(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      handle_ = nullptr;
  }
  ~AlgorithmHandle() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  AlgorithmHandle(const AlgorithmHandle&) = delete;
  AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;
  [[nodiscard]] BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

// Hashes the pieces in order as one stream, so the same bytes split differently give the same
// digest. Throws runtime_error when the provider or hash object cannot be had or any step fails.
Sha256Digest sha256(std::span<const std::string_view> pieces) {
  // One provider for the process: opening it is far slower than hashing a small document.
  static const AlgorithmHandle algorithm;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!algorithm.get() || !succeeded(BCryptCreateHash(algorithm.get(), &hash, nullptr, 0,
                                                      nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 is unavailable");
  bool hashed = true;
  for (std::string_view piece : pieces) {
    // BCryptHashData takes at most 4 GiB at a time.
    while (hashed && !piece.empty()) {
      // A piece longer than ULONG's maximum is fed in several calls. After a failed call nothing
      // more is fed, but the hash is still finished and destroyed.
      const std::size_t step = std::min<std::size_t>(piece.size(), std::numeric_limits<ULONG>::max());
      hashed = succeeded(BCryptHashData(
          hash, reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())), static_cast<ULONG>(step), 0));
      piece.remove_prefix(step);
    }
  }
  Sha256Digest digest{};
  hashed = hashed && succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  // The hash object is destroyed before any throw, so a failure does not leave it open.
  BCryptDestroyHash(hash);
  if (!hashed) throw std::runtime_error("SHA-256 is unavailable");
  return digest;
}

}  // namespace velinor::platform
