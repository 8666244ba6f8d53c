#pragma once
// The rules FileService is made of, kept apart so that every file command (saving included)
// uses the same confinement, reading, decoding and revision: paths inside the service are
// canonical native paths (absolute, every link resolved, no trailing "/" except the root "/");
// paths from the page are relative, "/"- or "\"-separated text.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/expected.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"
#include "velinor/records.h"

namespace velinor::files {

namespace texts {
inline constexpr std::string_view read_not_found =
    "O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.";
inline constexpr std::string_view read_permission = "Sem permissão para ler este arquivo ou pasta.";
inline constexpr std::string_view read_other = "Não foi possível ler este arquivo ou pasta.";
inline constexpr std::string_view save_not_found =
    "O arquivo foi movido ou removido. Suas alterações continuam no editor.";
inline constexpr std::string_view save_permission =
    "Sem permissão para salvar este documento. Suas alterações continuam no editor.";
inline constexpr std::string_view save_other =
    "Não foi possível salvar o documento. Suas alterações continuam no editor.";
inline constexpr std::string_view invalid_path =
    "Caminho inválido. Use um arquivo dentro da pasta aberta.";
inline constexpr std::string_view outside_root =
    "O arquivo está fora da pasta aberta. Abra uma pasta que contenha os dois documentos.";
inline constexpr std::string_view path_outside_root = "O caminho está fora da pasta aberta.";
inline constexpr std::string_view save_target_invalid =
    "Use um documento Markdown dentro da pasta aberta.";
inline constexpr std::string_view workspace_changed =
    "A pasta aberta mudou. Selecione o documento novamente.";
inline constexpr std::string_view registry_unavailable = "Não foi possível acessar a pasta aberta.";
inline constexpr std::string_view cannot_open_folder = "Não foi possível abrir a pasta.";
inline constexpr std::string_view prepared_unavailable =
    "Não foi possível acessar a seleção preparada.";
inline constexpr std::string_view superseded =
    "A seleção foi substituída por uma abertura mais recente.";
inline constexpr std::string_view not_markdown = "Selecione um arquivo no formato .md.";
inline constexpr std::string_view no_parent_folder =
    "Não foi possível identificar a pasta do arquivo.";
inline constexpr std::string_view neither_file_nor_folder =
    "Selecione um arquivo Markdown ou uma pasta.";
inline constexpr std::string_view readme_warning_prefix = "Não foi possível abrir o README: ";
inline constexpr std::string_view index_warning_prefix = "Não foi possível abrir o index.md: ";
inline constexpr std::string_view not_a_file = "O caminho selecionado não é um arquivo.";
inline constexpr std::string_view utf16_incomplete = "O arquivo UTF-16 está incompleto.";
inline constexpr std::string_view utf16_invalid = "O arquivo contém texto UTF-16 inválido.";
inline constexpr std::string_view not_utf8 =
    "Formato de texto incompatível. Salve o documento como UTF-8 ou UTF-16 com BOM e tente "
    "novamente.";
inline constexpr std::string_view binary_content =
    "O arquivo contém dados binários ou UTF-16 sem BOM. Salve-o como UTF-8.";
inline constexpr std::string_view unsupported_image = "Este formato de imagem não é suportado.";
}  // namespace texts

/// The read-side text of a file-system failure's class.
[[nodiscard]] std::string read_failure_text(const platform::FsError& error);
/// The save-side code and text of a file-system failure's class.
[[nodiscard]] CommandError save_failure(const platform::FsError& error);

/// True when the canonical `path` is `root` or lies below it, compared component by
/// component (so /docs-old is not inside /docs).
[[nodiscard]] bool is_inside(std::string_view path, std::string_view root);

/// An object of a workspace, held open: a folder, or a file with the folder that holds it.
/// Everything done through it happens to what was found inside the root, wherever its names
/// lead afterwards: a folder exchanged for a link meanwhile makes an operation fail, never go
/// outside.
struct Confined {
  std::string path;                          ///< the canonical path it had when it was opened
  std::shared_ptr<platform::Folder> folder;  ///< the folder itself, or the file's folder
  std::string name;                          ///< the file's name in `folder`; empty for a folder
  platform::FileStatus status;               ///< the object's own, links not followed

  [[nodiscard]] bool is_folder() const { return name.empty(); }
};

/// The length of the canonical `path`'s parent: up to its last separator, but never shorter
/// than its root part (so the parent of "/a" is "/", and a root is its own parent).
[[nodiscard]] std::size_t parent_length(std::string_view path);

/// The full path of the entry `name` of `folder`, as the folder's path was when it was opened.
[[nodiscard]] std::string path_in(const platform::Folder& folder, std::string_view name);

/// What an entry of `folder`'s listing is, asking the folder (without following a link) when
/// the listing could not say; nothing when the entry is gone meanwhile.
[[nodiscard]] std::optional<platform::FileKind> entry_kind(platform::Folder& folder,
                                                           const platform::DirectoryItem& item);

/// Opens the canonical `path`, which lies inside the canonical `root`, from the root down
/// without following any link: a path that stopped being canonical fails (class not found).
[[nodiscard]] platform::FsResult<Confined> open_confined(platform::FileSystem& file_system,
                                                         const std::string& root,
                                                         const std::string& path);

/// Read-side confinement: the object `relative` names from `root`, held open, or a final
/// text. Refuses ":" anywhere and rooted paths before touching the disk; "." and ".." are
/// folded lexically first, then every link is resolved and the result must lie inside the
/// root; it is then opened from the root down, links no longer followed.
[[nodiscard]] expected<Confined, std::string> resolve_in_workspace(
    platform::FileSystem& file_system, const std::string& root, std::string_view relative);

/// Save-side confinement: as resolve_in_workspace, but also refuses the empty path, any ".."
/// and a canonical path that is not a Markdown document; every refusal is code "invalid"
/// with "Use um documento Markdown dentro da pasta aberta.", file-system failures carry the
/// save-side code and text of their class.
[[nodiscard]] expected<Confined, CommandError> resolve_save_target(
    platform::FileSystem& file_system, const std::string& root, std::string_view relative);

/// `path` relative to `root`, "/"-separated, "" for the root itself; ill-formed UTF-8 becomes
/// U+FFFD. Fails with "O caminho está fora da pasta aberta." when `path` is not below `root`.
[[nodiscard]] expected<std::string, std::string> relative_path(std::string_view path,
                                                               std::string_view root);

/// True for the folder names the listing leaves out (".git", ".svn", "node_modules", "target",
/// ".tools"), compared ignoring ASCII case.
[[nodiscard]] bool is_excluded_folder_name(std::string_view name);

/// True when the last name component's extension is "md" in any letter case. A name whose
/// only "." is its first character (".md") has no extension.
[[nodiscard]] bool is_markdown_path(std::string_view path);

/// The extension of the last name component as defined for is_markdown_path ("" for none),
/// as stored.
[[nodiscard]] std::string_view extension_of(std::string_view path);

/// The last name component of a canonical path; a root path ("/", "\\?\C:\") whole.
[[nodiscard]] std::string_view last_component(std::string_view path);

/// A native name or path as text, each ill-formed unit of the system's encoding replaced by
/// one U+FFFD: on POSIX every ill-formed UTF-8 sequence (each maximal subpart, as the
/// Encoding Standard decodes); on Windows, whose names are UTF-16 carried as WTF-8, also every
/// unpaired surrogate, one U+FFFD each, as the page's own UTF-16 to UTF-8 conversion does.
[[nodiscard]] std::string to_text(std::string_view native);

/// Why read_bounded failed.
struct BoundedReadFailure {
  enum class Kind { file_system, not_a_file, too_large };
  Kind kind = Kind::file_system;
  platform::FsError error{};  ///< for Kind::file_system
};

/// Reads the whole regular file `object` names, never asking for more than `limit` + 1 bytes
/// in total; more than `limit` bytes read (whatever size the file reports) is `too_large`. A
/// folder, a link or anything else that is not a regular file is `not_a_file`, and a pipe or
/// device is never opened. The memory of `buffer` is used for the bytes when it fits the
/// file's size (not more than twice over).
[[nodiscard]] expected<std::string, BoundedReadFailure> read_bounded(const Confined& object,
                                                                     std::uint64_t limit,
                                                                     std::string buffer = {});

/// Whether the regular file `object` names holds exactly `bytes`, read with the limits and the
/// failures of read_bounded (a file over `limit` is `too_large`, not merely different) but
/// without holding the whole file in memory.
[[nodiscard]] expected<bool, BoundedReadFailure> same_as_file(const Confined& object,
                                                              std::uint64_t limit,
                                                              std::string_view bytes);

/// read_bounded with the read-side texts; the size text names the limit in MiB.
[[nodiscard]] expected<std::string, std::string> read_limited(const Confined& object,
                                                              std::uint64_t limit);

/// The text of a document's bytes: UTF-16 with a byte-order mark (either order), or UTF-8
/// with or without one; the mark is removed and line breaks are kept as stored.
[[nodiscard]] expected<std::string, std::string> decode_text(std::string_view bytes);

/// decode_text that reuses the buffer: on success `bytes` holds the text. A 32 MiB document
/// then never needs a second 32 MiB buffer.
[[nodiscard]] expected<void, std::string> decode_text_in_place(std::string& bytes);

/// decode_text without copying UTF-8: the text is a view into `bytes` (past a mark), or, for
/// UTF-16 only, into `storage`, which then holds the decoded text.
[[nodiscard]] expected<std::string_view, std::string> decode_text_view(
    std::string_view bytes, std::optional<std::string>& storage);

/// The check decode_text makes of UTF-8 text after its mark: ill-formed UTF-8, then U+0000.
[[nodiscard]] expected<void, std::string> check_utf8_text(std::string_view text);

/// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string document_revision(std::string_view bytes);

/// document_revision of the pieces one after the other, without joining them.
[[nodiscard]] std::string document_revision_of(std::span<const std::string_view> pieces);

/// Whether this process may write the entry `name` of `folder`: it has a write permission bit
/// (on Windows, no read-only attribute) and the system does not refuse this process the
/// permission to write it. An entry whose state cannot be read counts as writable: a save then
/// says what is wrong.
[[nodiscard]] bool may_write(platform::Folder& folder, const std::string& name);

/// The payload of a document from its canonical path and the bytes read from it.
[[nodiscard]] expected<DocumentPayload, std::string> document_payload(std::string_view root,
                                                                      std::string_view path,
                                                                      std::string_view bytes);

/// document_payload that consumes the bytes (see decode_text_in_place).
[[nodiscard]] expected<DocumentPayload, std::string> document_payload(std::string_view root,
                                                                      std::string_view path,
                                                                      std::string&& bytes);

/// One entry of a folder as the listing shows it.
struct ListedEntry {
  DirectoryEntry entry;
  std::string sort_key;  ///< the name in full lower case
  std::string target;    ///< canonical path the entry leads to: its own path unless a link
};

/// Every entry of `folder` (held open inside `root`) that the listing shows, in the listing's
/// order: subfolders (but the excluded ones) and Markdown files, links only when they lead to
/// something inside `root`. Fails with the read-side text when the folder cannot be
/// enumerated.
[[nodiscard]] expected<std::vector<ListedEntry>, std::string> sorted_listing(
    platform::FileSystem& file_system, const std::string& root, const Confined& folder);

/// The second half of read_document, also used when opening: confine `relative` to `root`,
/// require a Markdown path, read with the 32 MiB limit and build the payload. `head`, when
/// given, receives the first three bytes read (what tells the document's encoding).
[[nodiscard]] expected<DocumentPayload, std::string> read_document_in(
    platform::FileSystem& file_system, const std::string& root, std::string_view relative,
    std::string* head = nullptr);

}  // namespace velinor::files
