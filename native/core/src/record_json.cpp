/*
 * Builds the JSON reply texts for the page by hand: documents, workspaces, directory pages,
 * errors, plain strings and saved copies. Every string goes through append_json_string, which
 * copies plain runs in bulk, escapes quotes, backslashes and control characters, and replaces
 * ill-formed UTF-8 bytes. Replies that carry a document first reserve their whole expected size,
 * computed from literal_length, so the buffer is allocated once and advised as a large buffer
 * before any of it is written.
 */
#include "velinor/record_json.h"

#include <array>
#include <charconv>

#include "velinor/platform/memory.h"
#include "velinor/text.h"

namespace velinor {

namespace {

// Bytes that end a run of text copied as it is: control characters, '"', '\' and every
// byte of a multi-byte sequence (checked before it is copied).
constexpr std::array<bool, 256> stops = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
  // Every byte from 0x80 up is a stop, so no multi-byte sequence is copied before it has been
  // checked.
  for (int c = 0x80; c < 0x100; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of `text` written as a JSON string literal, quotes included, when it is valid UTF-8
// (ill-formed bytes grow by two each when they are replaced).
std::size_t literal_length(std::string_view text) {
  // Extra bytes each byte takes once escaped: "\n" is one more, "\u0001" five more.
  static constexpr std::array<unsigned char, 256> extra = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 5;
    // This loop runs after the control-character loop, so the short escapes drop from 5 extra
    // bytes to 1; '"' and '\' are above 0x1F and only get their 1 here.
    for (const char c : {'\n', '\r', '\t', '\b', '\f', '"', '\\'}) {
      table[static_cast<unsigned char>(c)] = 1;
    }
    return table;
  }();
  // Two bytes for the quotes plus each byte's extra: "a\nb" gives 3 + 2 + 1 = 6, the length of the
  // literal including its escaped newline.
  std::size_t length = text.size() + 2;
  for (const char c : text) length += extra[static_cast<unsigned char>(c)];
  return length;
}

// A reply can be tens of MiB: allocate it once, and let the kernel back it with huge pages
// rather than fault it in page by page while it is written.
void reserve_reply(std::string& out, std::size_t size) {
  out.reserve(size);
  platform::advise_large_buffer(out.data(), out.capacity());
}

std::size_t document_length(const DocumentPayload& document) {
  // The keys, colons, commas and braces take 66 bytes, the byteLength number at most 20 digits and
  // "false" 5, 91 in all, so 96 covers everything but the four strings.
  constexpr std::size_t keys_and_number = 96;
  return keys_and_number + literal_length(document.path) + literal_length(document.name) +
         literal_length(document.content) + literal_length(document.revision);
}

void append_number(std::string& out, std::uint64_t value) {
  // A 64-bit value has at most 20 decimal digits, so the conversion always fits in 24 bytes.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_document(std::string& out, const DocumentPayload& document) {
  out += '{';
  append_key(out, "path");
  append_json_string(out, document.path);
  out += ',';
  append_key(out, "name");
  append_json_string(out, document.name);
  out += ',';
  append_key(out, "content");
  append_json_string(out, document.content);
  out += ',';
  append_key(out, "byteLength");
  append_number(out, document.byte_length);
  out += ',';
  append_key(out, "revision");
  append_json_string(out, document.revision);
  out += ',';
  append_key(out, "writable");
  out += document.writable ? "true" : "false";
  out += '}';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && !stops[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;

    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Each ill-formed byte is replaced on its own, which literal_length counts on.
      const Utf8Step step = decode_utf8_at(text, i);
      if (!step.well_formed) {
        out += replacement;
        ++i;
      } else {
        out.append(text.data() + i, step.length);
        i += step.length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

std::string json_text(const DocumentPayload& document) {
  std::string out;
  reserve_reply(out, document_length(document));
  append_document(out, document);
  return out;
}

std::string json_text(const Workspace& workspace) {
  std::string out;
  if (workspace.initial_document) {
    reserve_reply(out, document_length(*workspace.initial_document) + 256 +
                           workspace.name.size() * 6 + workspace.root_path.size() * 6);
  }
  out += '{';
  append_key(out, "id");
  append_number(out, workspace.id);
  out += ',';
  append_key(out, "name");
  append_json_string(out, workspace.name);
  out += ',';
  append_key(out, "rootPath");
  append_json_string(out, workspace.root_path);
  out += ',';
  append_key(out, "initialDocument");
  if (workspace.initial_document) {
    append_document(out, *workspace.initial_document);
  } else {
    out += "null";
  }
  out += ',';
  append_key(out, "warning");
  if (workspace.warning) {
    append_json_string(out, *workspace.warning);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::string json_text(const DirectoryPage& page) {
  std::string out = "{";
  append_key(out, "entries");
  out += '[';
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    const auto& entry = page.entries[i];
    if (i > 0) out += ',';
    out += '{';
    append_key(out, "name");
    append_json_string(out, entry.name);
    out += ',';
    append_key(out, "path");
    append_json_string(out, entry.path);
    out += ',';
    append_key(out, "isDirectory");
    out += entry.is_directory ? "true" : "false";
    out += '}';
  }
  out += "],";
  append_key(out, "total");
  append_number(out, page.total);
  out += ',';
  append_key(out, "nextOffset");
  // An absent next offset is written as null, which marks the last page.
  if (page.next_offset) {
    append_number(out, *page.next_offset);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::string json_text(const CommandError& error) {
  std::string out = "{";
  append_key(out, "code");
  append_json_string(out, code_name(error.code));
  out += ',';
  append_key(out, "message");
  append_json_string(out, error.message);
  out += '}';
  return out;
}

std::string json_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_text(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
  return out;
}

const char* code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::invalid:
      return "invalid";
    case ErrorCode::permission:
      return "permission";
    case ErrorCode::not_found:
      return "notFound";
    case ErrorCode::conflict:
      return "conflict";
    case ErrorCode::too_large:
      return "tooLarge";
    case ErrorCode::io:
      return "io";
  }
  // A code value outside the listed cases is reported as "io".
  return "io";
}

std::string json_text(const SavedCopy& copy) {
  // The nested document is built by json_text(DocumentPayload), in its own reserved buffer, and
  // then joined into this reply.
  return "{\"path\":" + json_text(std::string_view(copy.path)) + ",\"document\":" +
         (copy.document ? json_text(*copy.document) : std::string("null")) + "}";
}

}  // namespace velinor
