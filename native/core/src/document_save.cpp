// save_document: the editor's text goes to a temporary file beside the document, which then
// replaces the document in one rename, after the workspace, the target and the document's
// version were checked once more under the registry lock. A failure leaves the document as
// it was, or keeps both the new and the old text on disk and says where.
#include "document_save.h"

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "file_rules.h"
#include "velinor/file_service.h"
#include "velinor/platform/memory.h"
#include "velinor/text.h"

namespace velinor {

namespace files {

using platform::FsError;

namespace {

unexpected<CommandError> refuse(ErrorCode code, std::string_view message) {
  return unexpected(CommandError{code, std::string(message)});
}

unexpected<CommandError> file_failure(const FsError& error) {
  return unexpected(save_failure(error));
}

// A name clash this many times in a row means something else is going on.
constexpr int name_attempts = 100;

std::string random_characters() {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string characters(6, ' ');
  for (char& c : characters) c = alphabet[pick(generator)];
  return characters;
}

struct CreatedFile {
  std::string name;
  std::unique_ptr<platform::File> file;
};

// Creates a new file named prefix + 6 random characters + suffix in `folder`, never opening
// an existing one; a clash draws new characters.
expected<CreatedFile, FsError> create_beside(platform::Folder& folder, std::string_view prefix,
                                             std::string_view suffix,
                                             std::uint32_t permissions) {
  FsError last{};
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    std::string name(prefix);
    name.append(random_characters()).append(suffix);
    auto file = folder.create_exclusive(name, permissions);
    if (file) return CreatedFile{std::move(name), std::move(*file)};
    last = file.error();
    if (!platform::name_taken(last)) break;
  }
  return unexpected(last);
}

std::string to_utf16(std::string_view text, bool little_endian, bool& too_large, bool& ill_formed) {
  std::string bytes = buffer_for(2 + 2 * text.size());
  const auto put = [&](char16_t unit) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes.push_back(little_endian ? low : high);
    bytes.push_back(little_endian ? high : low);
  };
  put(0xFEFF);
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Step step = decode_utf8_at(text, at);
    if (!step.well_formed) {
      ill_formed = true;
      return {};
    }
    const char32_t code_point = step.code_point;
    if (code_point >= 0x10000) {
      const char32_t offset = code_point - 0x10000;
      put(static_cast<char16_t>(0xD800 + (offset >> 10)));
      put(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      put(static_cast<char16_t>(code_point));
    }
    if (bytes.size() > document_size_limit) {
      too_large = true;
      return {};
    }
    at += step.length;
  }
  return bytes;
}

// Positions of `c` in `text`, found at memchr speed: documents are large and their line
// breaks few compared to their bytes.
template <typename Visit>
void for_each_of(std::string_view text, char c, Visit visit) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin; at < end; ++at) {
    at = static_cast<const char*>(std::memchr(at, c, static_cast<std::size_t>(end - at)));
    if (at == nullptr) return;
    visit(static_cast<std::size_t>(at - begin));
  }
}

std::string with_line_breaks(std::string normalized, LineBreak style) {
  if (style == LineBreak::lf) return normalized;
  if (style == LineBreak::cr) {
    for_each_of(normalized, '\n', [&](std::size_t at) { normalized[at] = '\r'; });
    return normalized;
  }
  std::size_t breaks = 0;
  for_each_of(normalized, '\n', [&](std::size_t) { ++breaks; });
  std::string text = buffer_for(normalized.size() + breaks);
  std::size_t from = 0;
  for_each_of(normalized, '\n', [&](std::size_t at) {
    text.append(normalized, from, at - from).append("\r\n");
    from = at + 1;
  });
  text.append(normalized, from);
  return text;
}

}  // namespace

// A document-sized buffer that is about to be filled: advised so that the kernel can back it
// with huge pages, which spares thousands of page faults per 32 MiB copy.
std::string buffer_for(std::size_t size) {
  std::string buffer;
  buffer.reserve(size);
  platform::advise_large_buffer(buffer.data(), buffer.capacity());
  return buffer;
}

namespace {

unexpected<CommandError> current_failure(const BoundedReadFailure& failure) {
  switch (failure.kind) {
    case BoundedReadFailure::Kind::not_a_file:
      return refuse(ErrorCode::invalid, save_texts::not_a_file);
    case BoundedReadFailure::Kind::too_large:
      return refuse(ErrorCode::too_large, save_texts::too_large);
    case BoundedReadFailure::Kind::file_system:
      break;
  }
  return file_failure(failure.error);
}

}  // namespace

expected<std::string, CommandError> read_current(const Confined& target, std::string buffer) {
  auto bytes = read_bounded(target, document_size_limit, std::move(buffer));
  if (bytes) return std::move(*bytes);
  return current_failure(bytes.error());
}

expected<bool, CommandError> same_as_current(const Confined& target, std::string_view bytes) {
  const auto same = same_as_file(target, document_size_limit, bytes);
  if (!same) return current_failure(same.error());
  return *same;
}

std::string normalize_newlines(std::string_view text) {
  std::string normalized = buffer_for(text.size());
  std::size_t from = 0;
  for_each_of(text, '\r', [&](std::size_t at) {
    normalized.append(text.substr(from, at - from)).push_back('\n');
    from = at + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  });
  normalized.append(text.substr(from));
  return normalized;
}

bool equal_apart_from_line_breaks(std::string_view a, std::string_view b) {
  const bool a_plain = a.find('\r') == std::string_view::npos;
  const bool b_plain = b.find('\r') == std::string_view::npos;
  if (a_plain && b_plain) return a == b;
  if (a_plain) return a == normalize_newlines(b);
  if (b_plain) return normalize_newlines(a) == b;
  return normalize_newlines(a) == normalize_newlines(b);
}

LineBreak dominant_line_break(std::string_view text) {
  // Most documents hold no CR at all; they are LF whatever their line count.
  if (text.find('\r') == std::string_view::npos) return LineBreak::lf;
  struct Seen {
    LineBreak style;
    std::size_t count = 0;
    std::size_t first = 0;
  };
  Seen crlf{LineBreak::crlf};
  Seen lf{LineBreak::lf};
  Seen cr{LineBreak::cr};
  const auto note = [](Seen& style, std::size_t position) {
    if (style.count++ == 0) style.first = position;
  };
  // A CRLF counts from its "\n".
  for_each_of(text, '\n',
              [&](std::size_t at) { note(at > 0 && text[at - 1] == '\r' ? crlf : lf, at); });
  for_each_of(text, '\r', [&](std::size_t at) {
    if (at + 1 >= text.size() || text[at + 1] != '\n') note(cr, at);
  });
  const Seen* best = nullptr;
  for (const Seen* style : {&crlf, &lf, &cr}) {
    if (style->count == 0) continue;
    if (best == nullptr || style->count > best->count ||
        (style->count == best->count && style->first < best->first))
      best = style;
  }
  return best == nullptr ? LineBreak::lf : best->style;
}

expected<EncodedDocument, CommandError> encode_document(std::string_view content,
                                                        std::string_view current_bytes,
                                                        std::string_view current_text) {
  if (content.find('\0') != std::string_view::npos)
    return refuse(ErrorCode::invalid, save_texts::null_character);
  EncodedDocument encoded;
  encoded.text = with_line_breaks(normalize_newlines(content), dominant_line_break(current_text));

  // The encoding is the one decode_text found in the current bytes, so a document keeps it
  // for ever; an empty document stays UTF-8 without a mark.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(current_bytes[i]); };
  if (current_bytes.size() >= 2 &&
      ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    bool too_large = false;
    bool ill_formed = false;
    encoded.utf16 = to_utf16(encoded.text, byte(0) == 0xFF, too_large, ill_formed);
    if (ill_formed) return refuse(ErrorCode::invalid, texts::not_utf8);
    if (too_large) return refuse(ErrorCode::too_large, save_texts::too_large);
    encoded.in_utf16 = true;
    return encoded;
  }
  if (current_bytes.starts_with("\xEF\xBB\xBF")) encoded.mark = "\xEF\xBB\xBF";
  if (encoded.text.size() > document_size_limit - encoded.mark.size())
    return refuse(ErrorCode::too_large, save_texts::too_large);
  return encoded;
}

expected<std::string, CommandError> encode_like(std::string_view content,
                                                std::string_view current_bytes,
                                                std::string_view current_text) {
  auto encoded = encode_document(content, current_bytes, current_text);
  if (!encoded) return unexpected(std::move(encoded.error()));
  if (encoded->in_utf16) return std::move(encoded->utf16);
  if (encoded->mark.empty()) return std::move(encoded->text);
  std::string bytes = buffer_for(encoded->mark.size() + encoded->text.size());
  return bytes.append(encoded->mark).append(encoded->text);
}

namespace {

/// write_temporary, giving the file the owner and group of `owner` when there is one.
expected<TemporaryFile, CommandError> write_temporary_as(platform::Folder& folder,
                                                         std::span<const std::string_view> pieces,
                                                         const platform::FileStatus* owner,
                                                         std::uint32_t permissions) {
  auto created = create_beside(folder, temporary_prefix, temporary_suffix, 0);
  if (!created) return file_failure(created.error());
  // Where locks are not supported nothing is locked; a later opening then finds no lock to
  // tell it that this save is running, but such file systems share no folder between windows.
  (void)created->file->try_lock();
  expected<void, FsError> written;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    written = created->file->write_all(piece);
    if (!written) break;
  }
  if (written) {
    // The document keeps its owner and group where this user may give them (always as root,
    // a group of one's own otherwise); a new file would otherwise take the saver's own, and
    // the permission bits would then apply to other people. Changing the owner clears the
    // set-id bits, so the bits come after it, and both before the flush, so that they are as
    // durable as the bytes.
    const auto made = created->file->status();
    if (owner != nullptr && made && (made->owner != owner->owner || made->group != owner->group))
      (void)created->file->set_owner(owner->owner, owner->group);
    written = created->file->set_permissions(permissions);
  }
  if (written) written = created->file->sync();
  if (!written) {
    (void)folder.remove_file(created->name);
    return file_failure(written.error());
  }
  return TemporaryFile{std::move(created->name), std::move(created->file)};
}

}  // namespace

expected<TemporaryFile, CommandError> write_temporary(platform::Folder& folder,
                                                      std::span<const std::string_view> pieces,
                                                      const platform::FileStatus& original) {
  return write_temporary_as(folder, pieces, &original, original.permissions);
}

expected<TemporaryFile, CommandError> write_new_temporary(platform::Folder& folder,
                                                          std::span<const std::string_view> pieces,
                                                          std::uint32_t permissions) {
  return write_temporary_as(folder, pieces, nullptr, permissions);
}

expected<std::string, CommandError> reserve_backup_name(platform::Folder& folder) {
  auto created = create_beside(folder, backup_prefix, backup_suffix, 0600);
  if (!created) return file_failure(created.error());
  created->file.reset();
  if (auto removed = folder.remove_file(created->name); !removed)
    return file_failure(removed.error());
  return std::move(created->name);
}

namespace {

expected<void, FsError> keep_old_version(const Confined& target, const SaveFiles& files,
                                         std::string_view old_bytes) {
  platform::Folder& folder = *target.folder;
  const std::string& backup = files.backup;
  auto linked = folder.hard_link(target.name, backup);
  // File systems without hard links (FAT, exFAT, some network shares) refuse them: the old
  // text is then kept as a copy instead.
  if (linked || !platform::links_unsupported(linked.error())) return linked;
  if (platform::may_protect_owner(linked.error()) && folder.hard_link(files.temporary, backup)) {
    // That refusal is also how protected hard links refuse a file of another user. The file system
    // links our own temporary file, so it has hard links: the refusal is about the document,
    // which a copy and a rename would take over from its owner.
    (void)folder.remove_file(backup);
    return linked;
  }
  auto copy = folder.create_exclusive(backup, 0600);
  if (!copy) return unexpected(copy.error());
  return (*copy)->write_all(old_bytes);
}

expected<void, FsError> replace(const Confined& target, SaveFiles& files,
                                std::string_view old_bytes) {
  if (auto kept = keep_old_version(target, files, old_bytes); !kept) return kept;
  if (auto renamed = target.folder->rename(files.temporary, target.name); !renamed)
    return renamed;
  files.temporary_consumed = true;
  // Without this a power loss shortly after the answer could bring the old entry back.
  return target.folder->sync();
}

enum class Presence { present, absent, undecided };

Presence presence_of(platform::Folder& folder, const std::string& name) {
  const auto status = folder.entry_status(name);
  if (status) return Presence::present;
  return status.error().failure_class == platform::FailureClass::not_found ? Presence::absent
                                                                           : Presence::undecided;
}

}  // namespace

expected<void, CommandError> commit_replacement(const Confined& target, SaveFiles& files,
                                                std::string_view expected_revision,
                                                std::string_view old_bytes) {
  const auto replaced = replace(target, files, old_bytes);
  if (replaced) return {};
  const FsError failure = replaced.error();
  platform::Folder& folder = *target.folder;

  if (presence_of(folder, target.name) == Presence::absent) {
    const auto backup = folder.entry_status(files.backup);
    if (backup && backup->kind == platform::FileKind::regular)
      (void)folder.rename_no_replace(files.backup, target.name);
  }
  // Read by name again: the document may be another file now than the one first opened.
  std::optional<expected<std::string, CommandError>> now;
  if (const auto status = folder.entry_status(target.name)) {
    now = read_current(Confined{target.path, target.folder, target.name, *status});
  }
  if (now && *now && document_revision(**now) == expected_revision) return file_failure(failure);

  files.keep_for_recovery = true;
  CommandError error = save_failure(failure);
  error.message.append(save_texts::recovery_files)
      .append(to_text(path_in(folder, files.temporary)))
      .append(" e ")
      .append(to_text(path_in(folder, files.backup)))
      .append(".");
  return unexpected(std::move(error));
}

}  // namespace files

namespace {

using files::save_texts::conflict;

// Runs `work` on a thread of its own while the caller goes on (a SHA-256 of 32 MiB costs
// about as much as writing them), or when its result is asked for if no thread can start.
// The future waits for the work when it goes, so whatever the work reads must outlive it.
template <typename Work>
auto on_the_side(Work work) -> std::future<decltype(work())> {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

unexpected<CommandError> refuse(ErrorCode code, std::string_view message) {
  return unexpected(CommandError{code, std::string(message)});
}

// Hands a buffer's memory on to the next user when the holder goes.
class KeepBuffer {
 public:
  KeepBuffer(std::string& buffer, std::string& next) : buffer_(buffer), next_(next) {}
  KeepBuffer(const KeepBuffer&) = delete;
  KeepBuffer& operator=(const KeepBuffer&) = delete;
  ~KeepBuffer() { next_ = std::move(buffer_); }

 private:
  std::string& buffer_;
  std::string& next_;
};

// Removes what a save put beside the document when the save ends, however it ends, unless
// the document is in doubt and both files must stay for the user. Through the folder held
// open, so that the files go even when the folder was moved away meanwhile.
class SaveFilesCleanup {
 public:
  SaveFilesCleanup(platform::Folder& folder, files::SaveFiles& files)
      : folder_(folder), files_(files) {}
  SaveFilesCleanup(const SaveFilesCleanup&) = delete;
  SaveFilesCleanup& operator=(const SaveFilesCleanup&) = delete;
  ~SaveFilesCleanup() {
    if (files_.keep_for_recovery) return;
    if (!files_.backup.empty()) (void)folder_.remove_file(files_.backup);
    if (!files_.temporary.empty() && !files_.temporary_consumed)
      (void)folder_.remove_file(files_.temporary);
  }

 private:
  platform::Folder& folder_;
  files::SaveFiles& files_;
};

// Another program's save (another window on the same folder) must not slip in between the
// last check of the document's version and its replacement: both happen under a lock on the
// document that every such save takes. A holder that never lets go costs a failed save, not
// a frozen program.
constexpr std::chrono::milliseconds document_lock_wait{10'000};

}  // namespace

expected<DocumentPayload, CommandError> FileService::save_document(
    std::uint64_t workspace_id, const std::string& path, const std::string& content,
    const std::string& expected_revision) {
  auto operation = operation_lock_.lock();
  if (!operation) return refuse(ErrorCode::io, files::texts::registry_unavailable);

  const auto root = active_root(workspace_id);
  if (!root) return refuse(ErrorCode::invalid, root.error());
  const auto target = files::resolve_save_target(file_system_, *root, path);
  if (!target) return unexpected(target.error());
  auto current = files::read_current(*target, std::move(save_buffer_));
  if (!current) return unexpected(current.error());
  // The next save reads into the same memory, unless the answer took it.
  const KeepBuffer keep(*current, save_buffer_);
  // The revision decides first whether the save may go on at all, but hashing 32 MiB takes as
  // long as decoding, comparing and encoding them: that work runs meanwhile, changing nothing
  // on disk, and its outcomes are reported once the revision has passed, in their order.
  // The check that the new text is well-formed UTF-8 goes along with the hashing: line breaks
  // are the only bytes the encoding changes, and they cannot make ill-formed text well-formed
  // or the reverse.
  struct Verdicts {
    std::string current_revision;
    expected<void, std::string> content_text;
  };
  auto verdicts = on_the_side([&bytes = std::as_const(*current), &content] {
    return Verdicts{files::document_revision(bytes), files::check_utf8_text(content)};
  });

  // The current bytes stay to the end: the last check compares the file with them. UTF-8 text
  // is read where it lies in them; only UTF-16 needs a buffer of its own.
  std::optional<std::string> decoded;
  const auto current_text = files::decode_text_view(*current, decoded);
  const bool same_text =
      current_text && files::equal_apart_from_line_breaks(content, *current_text);
  std::optional<platform::FsResult<platform::FileStatus>> status;
  std::optional<expected<files::EncodedDocument, CommandError>> encoded;
  if (current_text && !same_text) {
    status = target->folder->entry_status(target->name);
    if (*status && ((*status)->permissions & 0222) != 0) {
      encoded = files::encode_document(content, std::string_view(*current).substr(0, 3),
                                       *current_text);
    }
  }

  const Verdicts verdict = verdicts.get();
  if (verdict.current_revision != expected_revision) return refuse(ErrorCode::conflict, conflict);
  if (!current_text) return refuse(ErrorCode::invalid, current_text.error());

  // Line breaks aside, nothing changed: the file is left alone, read-only or not, and the
  // answer is the payload of the bytes just read.
  if (same_text) {
    auto relative = files::relative_path(target->path, *root);
    if (!relative) return refuse(ErrorCode::invalid, relative.error());
    const std::uint64_t current_length = current->size();
    std::string text;
    if (decoded) {
      text = std::move(*decoded);
    } else {
      current->erase(0, current->size() - current_text->size());
      text = std::move(*current);
    }
    return DocumentPayload{std::move(*relative), files::to_text(target->name), std::move(text),
                           current_length, expected_revision,
                           files::may_write(*target->folder, target->name)};
  }

  if (!*status) return unexpected(files::save_failure(status->error()));
  if (((*status)->permissions & 0222) == 0)
    return refuse(ErrorCode::permission, files::save_texts::read_only);
  // Write bits for someone else are not enough: replacing the document would hand another
  // user's file to this one, which writing it in place would refuse.
  if (auto writable = target->folder->check_access(target->name, platform::Access::write);
      !writable)
    return unexpected(files::save_failure(writable.error()));
  if (!*encoded) return unexpected(encoded->error());
  decoded.reset();

  // The answer describes the bytes about to be written: their text (which must read back as
  // it was written), their length and their revision.
  auto relative = files::relative_path(target->path, *root);
  if (!relative) return refuse(ErrorCode::invalid, relative.error());
  if (!(*encoded)->in_utf16 && !verdict.content_text)
    return refuse(ErrorCode::invalid, verdict.content_text.error());
  const auto new_bytes = (*encoded)->bytes();
  const std::uint64_t byte_length = new_bytes[0].size() + new_bytes[1].size();

  files::SaveFiles saved;
  platform::Folder& folder = *target->folder;
  const SaveFilesCleanup cleanup(folder, saved);
  // The new revision is worked out while the bytes go to the disk; it is known before the
  // registry lock is taken, so nothing is replaced if it cannot be.
  auto new_revision = on_the_side([&new_bytes] { return files::document_revision_of(new_bytes); });
  auto temporary = files::write_temporary(folder, new_bytes, **status);
  if (!temporary) return unexpected(temporary.error());
  saved.temporary = std::move(temporary->name);
  saved.temporary_file = std::move(temporary->file);
  auto backup = files::reserve_backup_name(folder);
  if (!backup) return unexpected(backup.error());
  saved.backup = std::move(*backup);
  std::string revision = new_revision.get();

  {
    // Held through the replacement, so no activation can switch the root in between.
    auto registry = registry_lock_.lock();
    if (!registry) return refuse(ErrorCode::io, files::texts::registry_unavailable);
    if (!active_ || active_->id != workspace_id)
      return refuse(ErrorCode::invalid, files::save_texts::workspace_switched);
    const auto again = files::resolve_save_target(file_system_, *root, path);
    if (!again) return unexpected(again.error());
    // The same path is not enough: the folder written in must still be the one it names.
    const auto folder_now = again->folder->status();
    const auto folder_then = folder.status();
    if (again->path != target->path || !folder_now || !folder_then ||
        !platform::same_object(*folder_now, *folder_then))
      return refuse(ErrorCode::invalid, files::save_texts::target_moved);
    const auto document_lock = folder.lock_file(target->name, document_lock_wait);
    if (!document_lock) return unexpected(files::save_failure(document_lock.error()));
    // The bytes read first had the expected revision, so the file still has it exactly when
    // it still holds those bytes.
    const auto unchanged = files::same_as_current(*target, *current);
    if (!unchanged) return unexpected(unchanged.error());
    if (!*unchanged) return refuse(ErrorCode::conflict, conflict);
    if (auto committed =
            files::commit_replacement(*target, saved, expected_revision, *current);
        !committed)
      return unexpected(committed.error());
  }
  // The answer is what a read of the written bytes gives: a UTF-8 document without a mark
  // whose new text begins with U+FEFF now begins with bytes that a read takes for the mark.
  std::string text = std::move((*encoded)->text);
  const std::string_view mark = files::utf8_byte_order_mark;
  if (!(*encoded)->in_utf16 && (*encoded)->mark.empty() && text.starts_with(mark))
    text.erase(0, mark.size());
  return DocumentPayload{std::move(*relative), files::to_text(target->name),
                         std::move(text), byte_length, std::move(revision)};
}

}  // namespace velinor
