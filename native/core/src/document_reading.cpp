// Reading documents: bounded reads, the three accepted encodings and the revision token.

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "file_rules.h"
#include "velinor/platform/digest.h"
#include "velinor/platform/memory.h"
#include "velinor/text.h"

namespace velinor::files {

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
constexpr std::uint64_t low_bits = 0x0101010101010101ULL;

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

bool word_has_zero_byte(std::uint64_t word) {
  return ((word - low_bits) & ~word & high_bits) != 0;
}

enum class Utf8Check { valid, ill_formed, has_zero };

// Ill-formed input anywhere wins over a zero byte anywhere: the checks are reported in that
// order whatever comes first in the file.
Utf8Check check_utf8(std::string_view bytes) {
  bool zero = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Plain ASCII dominates documents: take it eight bytes at a time.
    while (at + 8 <= bytes.size()) {
      const std::uint64_t word = load_word(bytes.data() + at);
      if ((word & high_bits) != 0) break;
      zero = zero || word_has_zero_byte(word);
      at += 8;
    }
    if (at >= bytes.size()) break;
    const Utf8Step step = decode_utf8_at(bytes, at);
    if (!step.well_formed) return Utf8Check::ill_formed;
    zero = zero || bytes[at] == '\0';
    at += step.length;
  }
  return zero ? Utf8Check::has_zero : Utf8Check::valid;
}

expected<std::string, std::string> decode_utf16(std::string_view units, bool little_endian) {
  std::string text;
  text.reserve(units.size() + units.size() / 2);
  const auto unit_at = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(units[i]);
    const auto second = static_cast<unsigned char>(units[i + 1]);
    return static_cast<char16_t>(little_endian ? (second << 8) | first : (first << 8) | second);
  };
  for (std::size_t i = 0; i < units.size(); i += 2) {
    const char16_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return unexpected(std::string(texts::utf16_invalid));
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= units.size()) return unexpected(std::string(texts::utf16_invalid));
      const char16_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return unexpected(std::string(texts::utf16_invalid));
      append_utf8(text, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                            (static_cast<char32_t>(low) - 0xDC00));
      i += 2;
      continue;
    }
    append_utf8(text, unit);
  }
  return text;
}

std::string size_text(std::uint64_t limit) {
  return "Este arquivo excede o limite de " + std::to_string(limit / 1'048'576) + " MiB.";
}

struct Utf16Mark {
  bool present = false;
  bool little_endian = false;
};

Utf16Mark utf16_mark(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  const auto first = static_cast<unsigned char>(bytes[0]);
  const auto second = static_cast<unsigned char>(bytes[1]);
  if (first == 0xFF && second == 0xFE) return {true, true};
  if (first == 0xFE && second == 0xFF) return {true, false};
  return {};
}

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

expected<void, std::string> check_text(std::string_view text) {
  switch (check_utf8(text)) {
    case Utf8Check::ill_formed:
      return unexpected(std::string(texts::not_utf8));
    case Utf8Check::has_zero:
      return unexpected(std::string(texts::binary_content));
    case Utf8Check::valid:
      break;
  }
  return {};
}

}  // namespace

expected<std::string, std::string> decode_text(std::string_view bytes) {
  if (const Utf16Mark mark = utf16_mark(bytes); mark.present) {
    if (bytes.size() % 2 != 0) return unexpected(std::string(texts::utf16_incomplete));
    return decode_utf16(bytes.substr(2), mark.little_endian);
  }
  if (bytes.starts_with(utf8_mark)) bytes.remove_prefix(utf8_mark.size());
  if (auto checked = check_text(bytes); !checked) return unexpected(checked.error());
  return std::string(bytes);
}

expected<void, std::string> decode_text_in_place(std::string& bytes) {
  if (utf16_mark(bytes).present) {
    auto text = decode_text(bytes);
    if (!text) return unexpected(std::move(text.error()));
    bytes = std::move(*text);
    return {};
  }
  const std::size_t mark = std::string_view(bytes).starts_with(utf8_mark) ? utf8_mark.size() : 0;
  if (auto checked = check_text(std::string_view(bytes).substr(mark)); !checked)
    return checked;
  bytes.erase(0, mark);
  return {};
}

expected<std::string_view, std::string> decode_text_view(std::string_view bytes,
                                                         std::optional<std::string>& storage) {
  if (utf16_mark(bytes).present) {
    auto text = decode_text(bytes);
    if (!text) return unexpected(std::move(text.error()));
    storage = std::move(*text);
    return std::string_view(*storage);
  }
  if (bytes.starts_with(utf8_mark)) bytes.remove_prefix(utf8_mark.size());
  if (auto checked = check_text(bytes); !checked) return unexpected(checked.error());
  return bytes;
}

expected<void, std::string> check_utf8_text(std::string_view text) {
  return check_text(text);
}

namespace {

std::string hexadecimal(const unsigned char* digest, unsigned int length) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

}  // namespace

std::string document_revision(std::string_view bytes) {
  return document_revision_of(std::span<const std::string_view>(&bytes, 1));
}

std::string document_revision_of(std::span<const std::string_view> pieces) {
  const platform::Sha256Digest digest = platform::sha256(pieces);
  return hexadecimal(digest.data(), static_cast<unsigned int>(digest.size()));
}

namespace {

struct OpenedFile {
  std::unique_ptr<platform::File> file;
  platform::FileStatus status;
};

// Opens the file `object` names for reading when it is a regular file; a folder, pipe or
// device is not_a_file, and a pipe or device is refused before it is opened (opening a pipe
// would wake its writer).
expected<OpenedFile, BoundedReadFailure> open_regular(const Confined& object) {
  using Kind = BoundedReadFailure::Kind;
  if (object.is_folder() || object.status.kind != platform::FileKind::regular)
    return unexpected(BoundedReadFailure{Kind::not_a_file, {}});
  auto file = object.folder->open_for_reading(object.name);
  if (!file) return unexpected(BoundedReadFailure{Kind::file_system, file.error()});
  const auto status = (*file)->status();
  if (!status) return unexpected(BoundedReadFailure{Kind::file_system, status.error()});
  if (status->kind != platform::FileKind::regular)
    return unexpected(BoundedReadFailure{Kind::not_a_file, {}});
  return OpenedFile{std::move(*file), *status};
}

}  // namespace

expected<std::string, BoundedReadFailure> read_bounded(const Confined& object,
                                                       std::uint64_t limit, std::string buffer) {
  using Kind = BoundedReadFailure::Kind;
  auto opened = open_regular(object);
  if (!opened) return unexpected(std::move(opened.error()));
  const auto& file = opened->file;
  const platform::FileStatus& status = opened->status;

  // The reported size only sizes the buffer; what decides is what the reads return, never
  // more than limit + 1 bytes in total.
  const std::uint64_t most = limit + 1;
  const auto expected_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(status.size + 1, most));
  // Memory already touched fills several times faster than fresh memory, whose first touch
  // costs a page fault per page; but a much larger buffer would travel on with the bytes.
  std::string bytes = std::move(buffer);
  bytes.clear();
  if (bytes.capacity() < expected_size || bytes.capacity() / 2 > expected_size) {
    // Swapped, not assigned: assigning a short string keeps the old memory.
    std::string fresh;
    fresh.reserve(expected_size);
    platform::advise_large_buffer(fresh.data(), fresh.capacity());
    bytes.swap(fresh);
  }
  bytes.resize(expected_size);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled >= most) break;
      bytes.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(2 * filled, 64 * 1024), most)));
    }
    const auto got = file->read(std::span<char>(bytes.data() + filled, bytes.size() - filled));
    if (!got) return unexpected(BoundedReadFailure{Kind::file_system, got.error()});
    if (*got == 0) break;
    filled += *got;
  }
  if (filled > limit) return unexpected(BoundedReadFailure{Kind::too_large, {}});
  bytes.resize(filled);
  return bytes;
}

expected<bool, BoundedReadFailure> same_as_file(const Confined& object, std::uint64_t limit,
                                                std::string_view bytes) {
  using Kind = BoundedReadFailure::Kind;
  auto opened = open_regular(object);
  if (!opened) return unexpected(std::move(opened.error()));
  const auto& file = opened->file;

  // A small buffer that stays in the cache: the file is compared piece by piece, and read to
  // its end (at most limit + 1 bytes) even after a difference, so that a file grown too large
  // or a failing read is reported as read_bounded would report it.
  constexpr std::size_t piece = 256 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(piece);
  const std::uint64_t most = limit + 1;
  std::uint64_t filled = 0;
  bool same = true;
  while (filled < most) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece, most - filled));
    const auto got = file->read(std::span<char>(buffer.get(), wanted));
    if (!got) return unexpected(BoundedReadFailure{Kind::file_system, got.error()});
    if (*got == 0) break;
    if (same) {
      same = filled + *got <= bytes.size() &&
             std::memcmp(buffer.get(), bytes.data() + filled, *got) == 0;
    }
    filled += *got;
  }
  if (filled > limit) return unexpected(BoundedReadFailure{Kind::too_large, {}});
  return same && filled == bytes.size();
}

expected<std::string, std::string> read_limited(const Confined& object, std::uint64_t limit) {
  auto bytes = read_bounded(object, limit);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case BoundedReadFailure::Kind::not_a_file:
      return unexpected(std::string(texts::not_a_file));
    case BoundedReadFailure::Kind::too_large:
      return unexpected(size_text(limit));
    case BoundedReadFailure::Kind::file_system:
      break;
  }
  return unexpected(read_failure_text(bytes.error().error));
}

expected<DocumentPayload, std::string> document_payload(std::string_view root,
                                                        std::string_view path,
                                                        std::string_view bytes) {
  auto relative = relative_path(path, root);
  if (!relative) return unexpected(std::move(relative.error()));
  auto content = decode_text(bytes);
  if (!content) return unexpected(std::move(content.error()));
  return DocumentPayload{std::move(*relative), to_text(last_component(path)), std::move(*content),
                         bytes.size(), document_revision(bytes)};
}

expected<DocumentPayload, std::string> document_payload(std::string_view root,
                                                        std::string_view path,
                                                        std::string&& bytes) {
  auto relative = relative_path(path, root);
  if (!relative) return unexpected(std::move(relative.error()));
  // The revision and the length describe the bytes as stored, so they come first.
  std::string revision = document_revision(bytes);
  const std::uint64_t byte_length = bytes.size();
  if (auto decoded = decode_text_in_place(bytes); !decoded) return unexpected(decoded.error());
  return DocumentPayload{std::move(*relative), to_text(last_component(path)), std::move(bytes),
                         byte_length, std::move(revision)};
}

bool may_write(platform::Folder& folder, const std::string& name) {
  const auto status = folder.entry_status(name);
  if (!status) return true;
  // Root may write any file, but a file without a single write bit is read-only all the same.
  if ((status->permissions & 0222) == 0) return false;
  // Only a refusal of permission says so: a file another program holds open (a sharing
  // violation on Windows) is not read-only for that.
  const auto access = folder.check_access(name, platform::Access::write);
  return access || access.error().failure_class != platform::FailureClass::permission_denied;
}

expected<DocumentPayload, std::string> read_document_in(platform::FileSystem& file_system,
                                                        const std::string& root,
                                                        std::string_view relative,
                                                        std::string* head) {
  const auto object = resolve_in_workspace(file_system, root, relative);
  if (!object) return unexpected(object.error());
  if (!is_markdown_path(object->path)) return unexpected(std::string(texts::not_markdown));
  auto bytes = read_limited(*object, document_size_limit);
  if (!bytes) return unexpected(std::move(bytes.error()));
  if (head != nullptr) head->assign(*bytes, 0, std::min<std::size_t>(bytes->size(), 3));
  auto payload = document_payload(root, object->path, std::move(*bytes));
  if (payload) payload->writable = may_write(*object->folder, object->name);
  return payload;
}

}  // namespace velinor::files
