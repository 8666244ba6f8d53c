#pragma once
// FileService: the one long-lived object through which every file operation of the program
// passes. It keeps the prepared and the active workspace, issues workspace ids and confines
// every path the page sends to the root of the active workspace.
//
// Every operation is blocking and meant for the command layer's worker threads; any number of
// them may run at once. Failures are final Portuguese texts the page shows unchanged (saving
// alone answers with a CommandError).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velinor/damageable_mutex.h"
#include "velinor/expected.h"
#include "velinor/records.h"
#include "velinor/workspace_search.h"

namespace velinor {

namespace platform {
class FileSystem;
}
struct SearchWalk;

/// Largest document read or written: 32 MiB, a file of exactly that size is accepted.
inline constexpr std::uint64_t document_size_limit = 33'554'432;
/// Largest image read: 20 MiB.
inline constexpr std::uint64_t image_size_limit = 20'971'520;
/// Entries in one answer of list_directory.
inline constexpr std::uint64_t directory_page_size = 200;

class FileService {
 public:
  /// `file_system` must outlive the service.
  explicit FileService(platform::FileSystem& file_system);
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  /// Opens a folder, or a Markdown file together with its folder, as the prepared workspace
  /// under a new id (taken before anything else, also when the opening fails). `path_text` is
  /// the path exactly as received; a relative path is taken from the current folder. The
  /// active workspace is left alone. Fails with a final text, for example
  /// "A seleção foi substituída por uma abertura mais recente." when a newer opening started.
  [[nodiscard]] expected<Workspace, std::string> open_workspace(const std::string& path_text);

  /// Commits the prepared workspace `workspace_id`; only the most recently requested opening
  /// can be committed, and only once.
  [[nodiscard]] expected<void, std::string> activate_workspace(std::uint64_t workspace_id);

  /// One page (at most 200 entries from `offset`) of the sorted listing of the folder `path`
  /// ("" for the root) of the active workspace.
  [[nodiscard]] expected<DirectoryPage, std::string> list_directory(std::uint64_t workspace_id,
                                                                    const std::string& path,
                                                                    std::uint64_t offset);

  /// Reads and decodes a Markdown document of the active workspace.
  [[nodiscard]] expected<DocumentPayload, std::string> read_document(std::uint64_t workspace_id,
                                                                     const std::string& path);

  /// The raw bytes of an image of the active workspace (nine supported extensions, 20 MiB).
  [[nodiscard]] expected<std::string, std::string> read_image(std::uint64_t workspace_id,
                                                              const std::string& path);

  /// Writes the editor's text back to a Markdown document of the active workspace when the
  /// document on disk still has `expected_revision`; answers the payload of the document as
  /// it is on disk afterwards.
  [[nodiscard]] expected<DocumentPayload, CommandError> save_document(
      std::uint64_t workspace_id, const std::string& path, const std::string& content,
      const std::string& expected_revision);

  /// Called with the id and root of every workspace that becomes active, in the order of the
  /// activations, before "activate_workspace" answers. Set once, before any command runs.
  void set_activation_observer(std::function<void(std::uint64_t, const std::string&)> observer);
  /// One page of the Markdown documents of the active workspace that contain `query`, ignoring
  /// case (full Unicode case folding), walked in the tree's order from `offset` (a position in
  /// the walk, 0 for the first page). A document that cannot be read is skipped and counted.
  /// A newer search makes a running one fail with "A busca foi substituída por uma mais
  /// recente."; a blank query finds nothing without walking. A page after the first goes on
  /// with the walk its first page made, when no other search walked the folder since.
  [[nodiscard]] expected<SearchPage, std::string> search_workspace(std::uint64_t workspace_id,
                                                                   const std::string& query,
                                                                   std::uint64_t offset);

  /// The canonical path of the Markdown document `path` of the active workspace, confined as a
  /// save target is (the name the recovery of its draft is kept under).
  [[nodiscard]] expected<std::string, std::string> document_location(std::uint64_t workspace_id,
                                                                     const std::string& path);

  /// Where the save dialog of "Salvar como…" starts for the document `path` of the active
  /// workspace: its full path, or the open folder with its name when it is gone.
  [[nodiscard]] expected<std::string, std::string> save_as_suggestion(std::uint64_t workspace_id,
                                                                      const std::string& path);

  /// "Salvar como…": writes the editor's text to the full path `target` that the save dialog
  /// gave (never a path from the page), in the encoding, byte-order mark and dominant
  /// line-break style of the document `path` of the active workspace (as it is on disk, or as
  /// it was last read when it is gone), by the same atomic replacement as a save: a temporary
  /// file beside the target, flushed, renamed over it. An existing target is replaced (the
  /// dialog asked first) unless it is read-only.
  [[nodiscard]] expected<SavedCopy, CommandError> save_document_as(std::uint64_t workspace_id,
                                                                   const std::string& path,
                                                                   const std::string& content,
                                                                   const std::string& target);

  /// The root of the active workspace when its id is `workspace_id`.
  [[nodiscard]] expected<std::string, std::string> active_root(std::uint64_t workspace_id);

 private:
  struct RegisteredWorkspace {
    std::uint64_t id = 0;
    std::string root;  ///< canonical path of the workspace folder
  };

  [[nodiscard]] std::uint64_t next_ticket();
  [[nodiscard]] expected<void, std::string> offer_prepared(const std::string& root,
                                                           std::uint64_t ticket);
  [[nodiscard]] expected<Workspace, std::string> open_locked(const std::string& path_text,
                                                             std::uint64_t ticket);

  /// How a document of a workspace was stored when it was last read or saved: its first bytes
  /// (the encoding) and a line break of its dominant style.
  struct DocumentStyle {
    std::string head;
    std::string line_break;
  };
  void remember_style(std::uint64_t workspace_id, const std::string& path, std::string_view head,
                      std::string_view text);
  [[nodiscard]] std::optional<DocumentStyle> remembered_style(std::uint64_t workspace_id,
                                                              const std::string& path);

  platform::FileSystem& file_system_;
  // Lock order, always: operation_lock_, then prepared_lock_, then registry_lock_.
  DamageableMutex operation_lock_;  ///< the right to change the registry or the disk
  DamageableMutex prepared_lock_;   ///< guards prepared_
  DamageableMutex registry_lock_;   ///< guards active_
  std::optional<RegisteredWorkspace> prepared_;
  std::optional<RegisteredWorkspace> active_;
  std::atomic<std::uint64_t> latest_ticket_{0};
  std::function<void(std::uint64_t, const std::string&)> activation_observer_;
  /// The last search started; an older one stops when it sees a newer number here.
  std::atomic<std::uint64_t> latest_search_{0};
  /// The walk of the last search that started at offset 0, which the later pages of a search
  /// go on with rather than walking the whole folder again for each page.
  std::mutex last_walk_lock_;
  std::shared_ptr<const SearchWalk> last_walk_;
  /// Guarded by operation_lock_: the memory the last save read the document into, for the
  /// next save of a document of about that size (fresh memory is slow to fill).
  std::string save_buffer_;
  /// The styles of the documents read, by workspace id and path, for "Salvar como…" of a
  /// document that is gone meanwhile.
  std::mutex styles_lock_;
  std::map<std::pair<std::uint64_t, std::string>, DocumentStyle> styles_;
};

}  // namespace velinor
