#pragma once
// The checks an address passes before "open_external" hands it to the desktop.
#include <string>
#include <string_view>

#include "velinor/expected.h"

namespace velinor {

inline constexpr std::string_view kInvalidAddressText = "Endereço inválido.";
inline constexpr std::string_view kOnlyHttpText =
    "Somente links HTTP e HTTPS sem credenciais são permitidos.";

/// Parses `text` as an absolute URL (WHATWG URL Standard, no base URL) and accepts it only
/// when its scheme is "http" or "https", it has a host, and it carries neither a user name
/// nor a password. Returns the URL's normalised serialisation, which is what must be opened,
/// not `text`. Failures are the user-facing texts: kInvalidAddressText when `text` is not an
/// absolute URL, kOnlyHttpText when it is one that may not be opened.
/// Safe to call from any thread.
[[nodiscard]] expected<std::string, std::string> check_external_url(std::string_view text);

}  // namespace velinor
