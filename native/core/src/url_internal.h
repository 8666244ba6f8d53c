#pragma once
// Pieces shared by the URL parser's state machine and its host parser. The parser works on
// code points (std::u32string), as the URL Standard does; its output is always ASCII. UTF-8
// is decoded and written, and ASCII lower-cased, by velinor/text.h.
#include <optional>
#include <string>
#include <string_view>

namespace velinor::url_detail {

/// The standard's percent-encode sets, each a superset of the one before it.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

/// Appends `code_point`, UTF-8 percent-encoded when it is in `set`.
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

[[nodiscard]] constexpr bool is_ascii_alpha(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
[[nodiscard]] constexpr bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

/// The host parser: returns the serialised host (a domain, a dotted IPv4 address, a
/// bracketed IPv6 address, or an opaque host), or nullopt on failure.
[[nodiscard]] std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

}  // namespace velinor::url_detail
