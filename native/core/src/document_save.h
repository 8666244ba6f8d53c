#pragma once
// The steps of save_document, kept apart so each can be exercised on its own. Every step
// answers with the CommandError the page will see; nothing here takes a lock.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_rules.h"
#include "velinor/expected.h"
#include "velinor/platform/file_system.h"
#include "velinor/records.h"

namespace velinor::files {

namespace save_texts {
inline constexpr std::string_view not_a_file = "O documento selecionado não é um arquivo.";
inline constexpr std::string_view too_large =
    "O documento salvo excederia o limite de 32 MiB. Reduza o conteúdo e tente novamente.";
inline constexpr std::string_view conflict =
    "O documento foi alterado fora do programa. Recarregue a versão do disco ou mantenha suas "
    "alterações no editor.";
inline constexpr std::string_view read_only =
    "Este documento é somente leitura. Suas alterações continuam no editor.";
inline constexpr std::string_view null_character = "O documento contém um caractere nulo inválido.";
inline constexpr std::string_view workspace_switched =
    "A pasta aberta mudou. Suas alterações continuam no editor.";
inline constexpr std::string_view target_moved =
    "O destino do documento mudou. Suas alterações continuam no editor.";
inline constexpr std::string_view recovery_files = " Arquivos de recuperação preservados em: ";
inline constexpr std::string_view killed_save_files =
    "Um salvamento interrompido deixou arquivos de recuperação em: ";
}  // namespace save_texts

/// The UTF-8 byte-order mark, which a read takes off the start of a document.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

/// Prefixes and suffixes of the files a save puts beside the document.
inline constexpr std::string_view temporary_prefix = ".velinor-save-";
inline constexpr std::string_view temporary_suffix = ".tmp";
inline constexpr std::string_view backup_prefix = ".velinor-backup-";
inline constexpr std::string_view backup_suffix = ".bak";

/// An empty string with room for `size` bytes, for a copy of a whole document.
[[nodiscard]] std::string buffer_for(std::size_t size);

/// The bytes of the document as it is on disk now (at most 32 MiB, a regular file only), read
/// into the memory of `buffer` when it fits (see read_bounded).
[[nodiscard]] expected<std::string, CommandError> read_current(const Confined& target,
                                                               std::string buffer = {});

/// Whether the document on disk now holds exactly `bytes`; fails as read_current fails.
[[nodiscard]] expected<bool, CommandError> same_as_current(const Confined& target,
                                                           std::string_view bytes);

/// Every "\r\n" and then every remaining "\r" turned into "\n".
[[nodiscard]] std::string normalize_newlines(std::string_view text);

/// normalize_newlines(a) == normalize_newlines(b), without copying texts that hold no "\r".
[[nodiscard]] bool equal_apart_from_line_breaks(std::string_view a, std::string_view b);

enum class LineBreak { crlf, lf, cr };

/// The style the current text mostly uses; between equal counts the one seen first; LF for a
/// text without line breaks.
[[nodiscard]] LineBreak dominant_line_break(std::string_view text);

/// The bytes to write for `content` (UTF-8 text from the editor) so that the document keeps
/// the encoding, byte-order mark and dominant line-break style of its current bytes. Only the
/// first three of `current_bytes` matter, so the start of the document is enough.
/// Refuses U+0000 (code "invalid") and more than 32 MiB including the mark ("tooLarge").
[[nodiscard]] expected<std::string, CommandError> encode_like(std::string_view content,
                                                              std::string_view current_bytes,
                                                              std::string_view current_text);

/// A document as a save writes it: the text the editor will hold, and the bytes on disk, kept
/// in pieces so that UTF-8 text is never copied behind its mark.
struct EncodedDocument {
  std::string text;       ///< the content with the document's line breaks
  std::string_view mark;  ///< the UTF-8 byte-order mark, or nothing
  std::string utf16;      ///< the whole bytes when the document is UTF-16
  bool in_utf16 = false;

  /// The bytes on disk, one piece after the other.
  [[nodiscard]] std::array<std::string_view, 2> bytes() const {
    if (in_utf16) return {utf16, std::string_view()};
    return {mark, text};
  }
};

/// encode_like, keeping the text beside the bytes.
[[nodiscard]] expected<EncodedDocument, CommandError> encode_document(
    std::string_view content, std::string_view current_bytes, std::string_view current_text);

/// A temporary file of a save: its name in the document's folder, and the file held open and
/// locked until the save ends, so that a later opening of the folder can tell a save that is
/// still running from one that was killed.
struct TemporaryFile {
  std::string name;
  std::unique_ptr<platform::File> file;
};

/// Creates ".velinor-save-XXXXXX.tmp" exclusively in `folder` with no permission bits at all
/// and locks it, writes every byte of the pieces one after the other, gives it the owner and
/// group of `original` where allowed and then its permission bits (a file still without any
/// bits is therefore never complete), and flushes it to the disk. On failure nothing is left
/// behind.
[[nodiscard]] expected<TemporaryFile, CommandError> write_temporary(
    platform::Folder& folder, std::span<const std::string_view> pieces,
    const platform::FileStatus& original);

/// write_temporary for a file that is new: it keeps the saver's own owner and group and gets
/// `permissions`.
[[nodiscard]] expected<TemporaryFile, CommandError> write_new_temporary(
    platform::Folder& folder, std::span<const std::string_view> pieces, std::uint32_t permissions);

/// What the files of saves that were killed midway left in a workspace: a temporary file
/// that never got its permission bits holds part of a text and is removed, and so is a backup
/// that is empty or only a second name of a file still there; a complete new text or an old version
/// that is nowhere else stays, and is named. Folders where a save is running (its temporary
/// file is locked) are left alone; links are never followed and excluded folders never
/// entered. Answers the full paths of the files kept.
[[nodiscard]] std::vector<std::string> tidy_killed_saves(platform::FileSystem& file_system,
                                                         const std::string& root);

/// A ".velinor-backup-XXXXXX.bak" name in `folder` that was free a moment ago (created
/// exclusively and removed again); nothing remains on disk.
[[nodiscard]] expected<std::string, CommandError> reserve_backup_name(platform::Folder& folder);

/// The files of one save (names in the document's folder), and which of them the save must
/// leave on disk.
struct SaveFiles {
  std::string temporary;            ///< the new text, until it becomes the document
  /// The temporary file held open (and so locked) until the save ends.
  std::unique_ptr<platform::File> temporary_file;
  std::string backup;               ///< the old text while the document is replaced
  bool temporary_consumed = false;  ///< renamed over the document: nothing to remove
  bool keep_for_recovery = false;   ///< the document is in doubt: both files stay
};

/// Replaces the document `target` by `files.temporary` of the same folder in one step, keeping
/// the old content under `files.backup` meanwhile, and makes the new folder entry durable.
/// When that fails, makes sure the document is still there (putting the backup back when the
/// document vanished); if it then is not exactly the version of `expected_revision`, marks
/// both files to be kept and names them in the message. `old_bytes` are the document's bytes
/// as last read, used for the backup when the file system cannot give a file a second name.
[[nodiscard]] expected<void, CommandError> commit_replacement(const Confined& target,
                                                              SaveFiles& files,
                                                              std::string_view expected_revision,
                                                              std::string_view old_bytes);

}  // namespace velinor::files
