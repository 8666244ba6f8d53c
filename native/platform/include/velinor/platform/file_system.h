#pragma once
// The narrow file-system interface the core works through. Paths are native byte strings
// (on Linux any bytes but NUL, not necessarily UTF-8). The POSIX implementation is the only
// real one; tests may substitute another to inject failures that cannot be produced for real.
#include <chrono>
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

/// The one place that inspects system error numbers (errno on POSIX, Windows error codes on
/// Windows). POSIX: ENOENT and ENOTDIR are "not found", EACCES and EPERM "permission denied".
/// Windows: 2, 3, 15, 53 and 67 are "not found", 5 "permission denied". Everything else (and
/// 0) is "other".
[[nodiscard]] FailureClass classify_error(int error_number) noexcept;
/// An FsError for a system error number.
[[nodiscard]] FsError fs_error(int error_number) noexcept;

/// True when a creation failed because the name exists already.
[[nodiscard]] bool name_taken(const FsError& error) noexcept;
/// True when a hard link failed because the file system has none (or no more for this file).
[[nodiscard]] bool links_unsupported(const FsError& error) noexcept;
/// True when a refused hard link may be the protection of another user's file rather than a
/// file system without links (Linux's protected hard links answer as such file systems do).
[[nodiscard]] bool may_protect_owner(const FsError& error) noexcept;

template <typename T>
using FsResult = expected<T, FsError>;

enum class FileKind { regular, directory, symlink, other, unknown };

struct FileStatus {
  FileKind kind = FileKind::unknown;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  ///< the permission bits (st_mode & 07777)
  std::uint32_t owner = 0;        ///< user id
  std::uint32_t group = 0;        ///< group id
  std::uint64_t device = 0;       ///< with `inode`, which object this is
  std::uint64_t inode = 0;
  std::uint64_t links = 0;  ///< how many names the object has
};

/// True when both statuses describe the same object (the same file or folder, under any name).
[[nodiscard]] inline bool same_object(const FileStatus& a, const FileStatus& b) noexcept {
  return a.device == b.device && a.inode == b.inode;
}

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
  /// Takes an exclusive advisory lock on this open file without waiting, held until the file
  /// is closed (also when the process dies): false when another open file holds it.
  [[nodiscard]] virtual FsResult<bool> try_lock() = 0;
  [[nodiscard]] virtual FsResult<void> set_permissions(std::uint32_t permissions) = 0;
  /// Gives the file this owner and group. Only root may give a file away; others may pick one
  /// of their own groups.
  [[nodiscard]] virtual FsResult<void> set_owner(std::uint32_t owner, std::uint32_t group) = 0;
};

/// What a process may do with an object, as the kernel decides it for this process's ids.
enum class Access { write, search };

/// An advisory lock other processes see; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

/// A folder held open: it keeps naming the same folder when the folder is moved, renamed or
/// exchanged for a link meanwhile. Every operation names an entry by one component relative
/// to this folder and never follows a link in its place, so nothing that happens to the path
/// the folder was reached by can lead an operation anywhere else. An entry that is a link
/// where a file or folder is asked for fails in the class not found: whatever was there has
/// been moved away.
class Folder {
 public:
  virtual ~Folder() = default;

  /// The canonical path the folder had when it was opened (for texts only: operations never
  /// go through it).
  [[nodiscard]] virtual const std::string& path() const = 0;
  /// The folder's own status.
  [[nodiscard]] virtual FsResult<FileStatus> status() = 0;
  /// The status of the entry `name` itself, a link not followed.
  [[nodiscard]] virtual FsResult<FileStatus> entry_status(const std::string& name) = 0;
  /// The subfolder `name`, held open; a link in its place is not followed.
  [[nodiscard]] virtual FsResult<std::unique_ptr<Folder>> open_folder(const std::string& name) = 0;
  /// The folder's entries.
  [[nodiscard]] virtual FsResult<std::unique_ptr<DirectoryReader>> list() = 0;
  /// Succeeds when this process may write the entry `name`, or search this folder itself
  /// (`name` empty); a refusal is the kernel's own (EACCES, class permission denied).
  [[nodiscard]] virtual FsResult<void> check_access(const std::string& name, Access access) = 0;
  /// Opens the entry `name` for reading without waiting on a pipe or device; the caller checks
  /// the kind it got.
  [[nodiscard]] virtual FsResult<std::unique_ptr<File>> open_for_reading(
      const std::string& name) = 0;

  // What replacing a document needs.
  /// Creates a new file for reading and writing; fails when the name exists (also as a link).
  [[nodiscard]] virtual FsResult<std::unique_ptr<File>> create_exclusive(
      const std::string& name, std::uint32_t permissions) = 0;
  /// Flushes the folder's entries to the disk (after a rename in it).
  [[nodiscard]] virtual FsResult<void> sync() = 0;
  /// Gives the file `existing` a second name `new_name`; fails when `new_name` exists.
  [[nodiscard]] virtual FsResult<void> hard_link(const std::string& existing,
                                                 const std::string& new_name) = 0;
  /// Renames `from` to `to` in one step, replacing `to` when it exists.
  [[nodiscard]] virtual FsResult<void> rename(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to` only when `to` does not exist.
  [[nodiscard]] virtual FsResult<void> rename_no_replace(const std::string& from,
                                                         const std::string& to) = 0;
  [[nodiscard]] virtual FsResult<void> remove_file(const std::string& name) = 0;
  /// An exclusive lock on the file `name` names at the moment the lock is granted (a file that
  /// replaced the locked one meanwhile is locked instead), shared with every process that locks
  /// the same way. Waits at most `wait` for another holder (then class other, EWOULDBLOCK).
  /// On a file system that has no locks at all, nothing is locked and the answer is a lock.
  [[nodiscard]] virtual FsResult<std::unique_ptr<FileLock>> lock_file(
      const std::string& name, std::chrono::milliseconds wait) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// The fully resolved absolute path of an existing object: every symbolic link resolved,
  /// "." and ".." folded; a relative path is taken from the current folder.
  [[nodiscard]] virtual FsResult<std::string> canonical(const std::string& path) = 0;
  /// The status of the object a path names, links followed.
  [[nodiscard]] virtual FsResult<FileStatus> status(const std::string& path) = 0;
  /// Opens the folder of a canonical path, held open. The path must still be canonical: a link
  /// anywhere in it fails (class not found), so the folder opened is the one the path named
  /// when it was made canonical or none.
  [[nodiscard]] virtual FsResult<std::unique_ptr<Folder>> open_root(const std::string& path) = 0;
};

/// The real file system of the platform the program was built for (PosixFileSystem or
/// WindowsFileSystem).
[[nodiscard]] std::unique_ptr<FileSystem> system_file_system();

/// The real file system through POSIX calls. Stateless and safe to share between threads.
class PosixFileSystem : public FileSystem {
 public:
  FsResult<std::string> canonical(const std::string& path) override;
  FsResult<FileStatus> status(const std::string& path) override;
  FsResult<std::unique_ptr<Folder>> open_root(const std::string& path) override;
};

/// The real file system through Win32 and the native calls beneath it (Windows builds only).
/// Paths are WTF-8 forms of UTF-16 paths; canonical paths are what GetFinalPathNameByHandleW
/// answers with the DOS volume name ("\\?\C:\Docs"). A held folder is a directory handle,
/// and its entries are opened relative to it (NtCreateFile with a root directory), never by
/// a path. FileStatus carries the read-only attribute as permission bits (0444 when set,
/// 0666 otherwise), the volume serial number as `device` and the file index as `inode`.
/// Stateless and safe to share between threads.
class WindowsFileSystem : public FileSystem {
 public:
  FsResult<std::string> canonical(const std::string& path) override;
  FsResult<FileStatus> status(const std::string& path) override;
  FsResult<std::unique_ptr<Folder>> open_root(const std::string& path) override;
};

}  // namespace velinor::platform
