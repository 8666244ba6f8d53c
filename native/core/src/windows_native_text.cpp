// Windows names are UTF-16 and reach the core as WTF-8, where an unpaired surrogate is the
// three-byte form UTF-8 forbids. It is one unit of the name, so it becomes one U+FFFD (UTF-8's
// own maximal subparts would make three of it).
#include "file_rules.h"
#include "velinor/text.h"

namespace velinor::files {

namespace {

bool is_wtf8_surrogate(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  return at + 2 < bytes.size() && byte(at) == 0xED && byte(at + 1) >= 0xA0 &&
         byte(at + 1) <= 0xBF && byte(at + 2) >= 0x80 && byte(at + 2) <= 0xBF;
}

}  // namespace

std::string to_text(std::string_view native) {
  std::string text;
  text.reserve(native.size());
  // A surrogate's lead byte 0xED never continues another sequence, so the parts between
  // surrogates are replaced exactly as the whole would be.
  std::size_t part = 0;
  for (std::size_t at = 0; at < native.size();) {
    if (!is_wtf8_surrogate(native, at)) {
      ++at;
      continue;
    }
    text += with_replacement_characters(native.substr(part, at - part));
    append_utf8(text, replacement_character);
    at += 3;
    part = at;
  }
  text += with_replacement_characters(native.substr(part));
  return text;
}

}  // namespace velinor::files
