#pragma once
// Where the file-manager integration lives on this system: the user's own "open with" entry
// for Markdown files, the installation record an installer may leave, and the running
// program's path. The core decides what the entry must say and what its state is; this
// interface only reads, writes and removes. A Windows implementation would keep the same
// operations over the registry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velinor/platform/file_system.h"

namespace velinor::platform {

/// The files the integration reads and writes, besides the installation record.
enum class IntegrationFile {
  entry,                 ///< the "open with" entry in the applications folder
  icon,                  ///< the program's icon in the user's icon theme folder
  default_applications,  ///< the user's own mimeapps.list, where defaults are chosen
  kept_default,          ///< what this program added to that list, to take back exactly that
};

class DesktopEntryStore {
 public:
  virtual ~DesktopEntryStore() = default;

  /// The full path of the running program, or the failure of finding it.
  [[nodiscard]] virtual FsResult<std::string> running_executable() = 0;

  /// The installation record's text: std::nullopt when there is none (no file, no folder,
  /// or something other than a regular file in its place, or a record larger than
  /// `limit` bytes, which no real record is). Other failures (for example no permission
  /// to read it) are reported.
  [[nodiscard]] virtual FsResult<std::optional<std::string>> read_installation_record(
      std::size_t limit) = 0;

  /// The kind of what `path` names, links followed.
  [[nodiscard]] virtual FsResult<FileKind> kind(const std::string& path) = 0;

  /// The bytes of `file`, std::nullopt when it does not exist. Something other than a
  /// regular file in its place reads as empty text. A file larger than `limit` bytes is
  /// returned cut at `limit + 1` bytes, enough to tell that it is too large.
  [[nodiscard]] virtual FsResult<std::optional<std::string>> read(IntegrationFile file,
                                                                  std::size_t limit) = 0;

  /// Replaces `file` with `bytes` in one step: readers see the old file or the new one, never
  /// a part. A file that exists keeps its permission bits; a new one is readable by all.
  /// Creates the folders it lives in when missing; leaves no helper file behind.
  [[nodiscard]] virtual FsResult<void> write(IntegrationFile file, std::string_view bytes) = 0;

  /// Removes `file`; a file that does not exist counts as removed.
  [[nodiscard]] virtual FsResult<void> remove(IntegrationFile file) = 0;

  /// The desktop file id of the application the desktop opens files of `content_type` with
  /// when nothing else is asked for (what `gio mime` calls the default application), or
  /// std::nullopt when no application takes that type.
  [[nodiscard]] virtual std::optional<std::string> default_application(
      const std::string& content_type) = 0;

  /// Tells the desktop that the entries changed. Best effort: a system without the tool for
  /// it is not a failure, so nothing is reported.
  virtual void refresh() = 0;
};

/// Where the POSIX store keeps things.
struct DesktopEntryLocations {
  std::string applications_folder;   ///< $XDG_DATA_HOME/applications
  std::string entry_name;            ///< the entry's file name inside that folder
  std::string installation_record;   ///< $XDG_CONFIG_HOME/br.local.velinor/installation
  std::string icon;                  ///< $XDG_DATA_HOME/icons/hicolor/scalable/apps/<id>.svg
  std::string default_applications;  ///< $XDG_CONFIG_HOME/mimeapps.list
  std::string kept_default;          ///< $XDG_CONFIG_HOME/br.local.velinor/kept-default
};

/// The current user's locations from the XDG variables (a relative or empty value is
/// ignored, as the XDG rules say), else from $HOME, else from the user database.
/// Fails (class not found) when no home folder can be found at all.
[[nodiscard]] FsResult<DesktopEntryLocations> user_desktop_entry_locations();

/// The real store: files in the user's folders; the running program from /proc.
/// Stateless apart from its locations; safe to share between threads.
class PosixDesktopEntryStore : public DesktopEntryStore {
 public:
  explicit PosixDesktopEntryStore(DesktopEntryLocations locations);

  FsResult<std::string> running_executable() override;
  FsResult<std::optional<std::string>> read_installation_record(std::size_t limit) override;
  FsResult<FileKind> kind(const std::string& path) override;
  FsResult<std::optional<std::string>> read(IntegrationFile file, std::size_t limit) override;
  FsResult<void> write(IntegrationFile file, std::string_view bytes) override;
  FsResult<void> remove(IntegrationFile file) override;
  /// Asks GIO in this process. GIO keeps what it read and learns of changes through file
  /// monitors, so a change made a moment before may not be seen yet.
  std::optional<std::string> default_application(const std::string& content_type) override;
  /// Runs update-desktop-database on the applications folder when it is installed, with no
  /// shell, standard input and output closed to it, and waits for it.
  void refresh() override;

  [[nodiscard]] const DesktopEntryLocations& locations() const { return locations_; }
  [[nodiscard]] std::string entry_path() const;
  [[nodiscard]] std::string path_of(IntegrationFile file) const;

 private:
  DesktopEntryLocations locations_;
};

}  // namespace velinor::platform
