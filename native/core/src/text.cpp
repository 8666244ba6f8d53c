/*
 * Walks UTF-8 one decode_utf8_at step at a time, advancing by each step's length: is_valid_utf8
 * stops at the first ill-formed step, with_replacement_characters copies well-formed steps and
 * writes one replacement character per ill-formed one, and decode_utf8 adds one code point per
 * step; append_utf8 goes the other way.
 */
#include "velinor/text.h"

namespace velinor {

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Step step = decode_utf8_at(text, at);
    if (!step.well_formed) return false;
    at += step.length;
  }
  return true;
}

std::string with_replacement_characters(std::string_view bytes) {
  std::string text;
  // Reserved for an unchanged copy plus a little growth from replacements.
  text.reserve(bytes.size() + 8);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Step step = decode_utf8_at(bytes, at);
    if (step.well_formed) {
      text.append(bytes.substr(at, step.length));
    } else {
      append_utf8(text, replacement_character);
    }
    at += step.length;
  }
  return text;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string code_points;
  code_points.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Step step = decode_utf8_at(bytes, at);
    code_points += step.code_point;
    at += step.length;
  }
  return code_points;
}

// Picks one to four bytes by range; U+00E9 is below 0x800, so it becomes 0xC0 | 0x03 = 0xC3
// followed by 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace velinor
