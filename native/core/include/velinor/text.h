#pragma once
// The byte-level text rules every part of the program shares: reading and writing UTF-8, and
// ASCII letter case. Names, documents, JSON and URLs all judge UTF-8 by these, so a sequence
// one of them accepts is never refused by another.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace velinor {

inline constexpr char32_t replacement_character = U'\uFFFD';

/// One step of UTF-8 decoding.
struct Utf8Step {
  char32_t code_point = 0;  ///< the decoded code point; replacement_character when ill-formed
  std::size_t length = 0;   ///< bytes taken: the whole sequence, or, when ill-formed, its
                            ///< maximal subpart (at least one byte), replaced as one unit
  bool well_formed = false;
};

/// Decodes the sequence that starts at `at` (< bytes.size()). Overlong forms, surrogates and
/// values past U+10FFFF are ill-formed, and the ill-formed part is the maximal subpart Unicode
/// defines (so "\xE2\x82" followed by "A" is one unit, "\xC0\xAF" two).
[[nodiscard]] constexpr Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {replacement_character, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {replacement_character, i, false};
    const unsigned char next = byte(at + i);
    if (next < low || next > high) return {replacement_character, i, false};
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return {code_point, length, true};
}

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

/// `bytes` with every ill-formed sequence (each maximal subpart) replaced by U+FFFD.
[[nodiscard]] std::string with_replacement_characters(std::string_view bytes);

/// The code points of `bytes`, each maximal ill-formed subpart as one U+FFFD, as the Encoding
/// Standard decodes; a byte-order mark is kept.
[[nodiscard]] std::u32string decode_utf8(std::string_view bytes);

/// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

[[nodiscard]] constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr char32_t ascii_lower(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// The ASCII case rules are defined here in full, so that the host, which uses the core's
// headers without linking the core, can use them too.

/// `text` with its ASCII capitals in lower case; every other byte as it is.
[[nodiscard]] inline std::string to_ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

/// True when `text` equals `lower` (written in lower case) ignoring ASCII letter case.
[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view text,
                                                        std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char c, char lower_c) { return ascii_lower(c) == lower_c; });
}

/// True when `text` ends with `lower_suffix` (written in lower case) ignoring ASCII letter case.
[[nodiscard]] constexpr bool ends_with_ignoring_ascii_case(std::string_view text,
                                                           std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() &&
         equals_ignoring_ascii_case(text.substr(text.size() - lower_suffix.size()), lower_suffix);
}

}  // namespace velinor
