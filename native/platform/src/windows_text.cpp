// UTF-16 <-> WTF-8 for names crossing the platform interface.
#include "windows_text.h"

namespace velinor::platform::windows {

namespace {

// Writes one code point as 1 to 4 UTF-8 bytes chosen by its range; surrogates are encoded like any
// other value, which is what lets lone surrogates survive as WTF-8.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_high(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Going through char16_t keeps each unit within 0 to 0xFFFF.
    const auto unit = static_cast<char32_t>(static_cast<char16_t>(wide[i]));
    if (is_high(unit) && i + 1 < wide.size()) {
      const auto next = static_cast<char32_t>(static_cast<char16_t>(wide[i + 1]));
      if (is_low(next)) {
        // A high and low pair join into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    append_code_point(out, unit);  // a lone surrogate keeps its three-byte form
  }
  return out;
}

std::wstring widen(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    // Continuation bytes 80 to BF and the overlong leads C0 and C1 get length 0 and are treated as
    // invalid.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                       : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu
                                                                               : lead & 0x07u;
    // A sequence cut off by the end of the text is invalid too.
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const unsigned char trail = byte(i + k);
      valid = (trail & 0xC0) == 0x80;
      c = (c << 6) | (trail & 0x3Fu);
    }
    // Overlong forms and values past U+10FFFF are not WTF-8.
    if (valid && ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))))
      valid = false;
    // Each invalid lead costs one U+FFFD and decoding resumes at the very next byte, so E2 82 at
    // the end of the text yields two replacement characters.
    if (!valid) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
      ++i;
      continue;
    }
    // Code points above U+FFFF go out as a surrogate pair; a WTF-8 lone surrogate such as ED A0 80
    // decodes to 0xD800 and passes through as that single unit.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
    i += length;
  }
  return out;
}

}  // namespace velinor::platform::windows
