#pragma once
// The narrow file-system interface the core works through. Paths are native byte strings
// (on Linux any bytes but NUL, not necessarily UTF-8). The POSIX implementation is the only
// real one; tests may substitute another to inject failures that cannot be produced for real.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velinor/expected.h"

namespace velinor::platform {

/// The three classes every file-system failure falls into.
enum class FailureClass { not_found, permission_denied, other };

struct FsError {
  FailureClass failure_class = FailureClass::other;
  int code = 0;  ///< the system error number, 0 for failures that carry none
};

/// The one place that inspects errno values: ENOENT and ENOTDIR are "not found", EACCES and
/// EPERM "permission denied", everything else (and 0) "other".
[[nodiscard]] FailureClass classify_error(int error_number) noexcept;
/// An FsError for a system error number.
[[nodiscard]] FsError fs_error(int error_number) noexcept;

template <typename T>
using FsResult = expected<T, FsError>;

enum class FileKind { regular, directory, symlink, other, unknown };

struct FileStatus {
  FileKind kind = FileKind::unknown;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  ///< the permission bits (st_mode & 07777)
};

/// One name of a folder listing; "." and ".." are never reported.
struct DirectoryItem {
  std::string name;
  /// What the listing itself reports, links not followed; `unknown` when the file system
  /// does not say, so the caller must ask.
  FileKind kind = FileKind::unknown;
};

class DirectoryReader {
 public:
  virtual ~DirectoryReader() = default;
  /// The next entry, std::nullopt at the end, or the failure of fetching it.
  [[nodiscard]] virtual FsResult<std::optional<DirectoryItem>> next() = 0;
};

/// An open file; closed when destroyed.
class File {
 public:
  virtual ~File() = default;
  [[nodiscard]] virtual FsResult<FileStatus> status() = 0;
  /// Reads up to `buffer.size()` bytes from the current position; 0 means end of file.
  /// Interrupted reads are retried.
  [[nodiscard]] virtual FsResult<std::size_t> read(std::span<char> buffer) = 0;
  /// Writes every byte; a write that stores nothing is a failure (class other, code 0).
  [[nodiscard]] virtual FsResult<void> write_all(std::string_view bytes) = 0;
  /// Flushes the file's data and metadata to the disk.
  [[nodiscard]] virtual FsResult<void> sync() = 0;
  [[nodiscard]] virtual FsResult<void> set_permissions(std::uint32_t permissions) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// The fully resolved absolute path of an existing object: every symbolic link resolved,
  /// "." and ".." folded; a relative path is taken from the current folder.
  [[nodiscard]] virtual FsResult<std::string> canonical(const std::string& path) = 0;
  /// The status of the object a path names, links followed.
  [[nodiscard]] virtual FsResult<FileStatus> status(const std::string& path) = 0;
  /// The status of the path itself, a final link not followed.
  [[nodiscard]] virtual FsResult<FileStatus> link_status(const std::string& path) = 0;
  [[nodiscard]] virtual FsResult<std::unique_ptr<DirectoryReader>> open_directory(
      const std::string& path) = 0;
  /// Opens for reading without following a final link and without waiting on a pipe or
  /// device: a final link fails (class other), and the caller checks the kind it got.
  [[nodiscard]] virtual FsResult<std::unique_ptr<File>> open_for_reading(
      const std::string& path) = 0;

  // What replacing a document needs.
  /// Creates a new file for reading and writing; fails when the name exists (also as a link).
  [[nodiscard]] virtual FsResult<std::unique_ptr<File>> create_exclusive(
      const std::string& path, std::uint32_t permissions) = 0;
  /// Flushes a folder's entries to the disk (after a rename into it).
  [[nodiscard]] virtual FsResult<void> sync_directory(const std::string& path) = 0;
  /// Gives `existing` a second name `new_name`; fails when `new_name` exists.
  [[nodiscard]] virtual FsResult<void> hard_link(const std::string& existing,
                                                 const std::string& new_name) = 0;
  /// Renames `from` to `to` in one step, replacing `to` when it exists.
  [[nodiscard]] virtual FsResult<void> rename(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to` only when `to` does not exist.
  [[nodiscard]] virtual FsResult<void> rename_no_replace(const std::string& from,
                                                         const std::string& to) = 0;
  [[nodiscard]] virtual FsResult<void> remove_file(const std::string& path) = 0;
  [[nodiscard]] virtual FsResult<void> set_permissions(const std::string& path,
                                                       std::uint32_t permissions) = 0;
};

/// The real file system through POSIX calls. Stateless and safe to share between threads.
class PosixFileSystem : public FileSystem {
 public:
  FsResult<std::string> canonical(const std::string& path) override;
  FsResult<FileStatus> status(const std::string& path) override;
  FsResult<FileStatus> link_status(const std::string& path) override;
  FsResult<std::unique_ptr<DirectoryReader>> open_directory(const std::string& path) override;
  FsResult<std::unique_ptr<File>> open_for_reading(const std::string& path) override;
  FsResult<std::unique_ptr<File>> create_exclusive(const std::string& path,
                                                   std::uint32_t permissions) override;
  FsResult<void> sync_directory(const std::string& path) override;
  FsResult<void> hard_link(const std::string& existing, const std::string& new_name) override;
  FsResult<void> rename(const std::string& from, const std::string& to) override;
  FsResult<void> rename_no_replace(const std::string& from, const std::string& to) override;
  FsResult<void> remove_file(const std::string& path) override;
  FsResult<void> set_permissions(const std::string& path, std::uint32_t permissions) override;
};

}  // namespace velinor::platform
