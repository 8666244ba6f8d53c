#pragma once
// SHA-256 (FIPS 180-4) from the system's cryptography: OpenSSL on Linux, CNG (BCrypt) on
// Windows.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velinor::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 of the pieces one after the other. Throws std::runtime_error when the system
/// offers no SHA-256 at all (a broken installation), which no caller can do anything about.
[[nodiscard]] Sha256Digest sha256(std::span<const std::string_view> pieces);

}  // namespace velinor::platform
