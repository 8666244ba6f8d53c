#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "posix_descriptor.h"
#include "velinor/platform/file_system.h"

namespace velinor::platform {

FailureClass classify_error(int error_number) noexcept {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return FailureClass::not_found;
    case EACCES:
    case EPERM:
      return FailureClass::permission_denied;
    default:
      return FailureClass::other;
  }
}

FsError fs_error(int error_number) noexcept {
  return FsError{classify_error(error_number), error_number};
}

namespace {

unexpected<FsError> last_error() {
  return unexpected(fs_error(errno));
}

// A native path cannot hold NUL; passing such text to the C calls would silently name a
// shorter path, so it is refused as a whole.
bool holds_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}
unexpected<FsError> invalid_path() {
  return unexpected(fs_error(EINVAL));
}

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::symlink;
  return FileKind::other;
}

FileStatus status_of(const struct stat& info) {
  return FileStatus{kind_of_mode(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                    static_cast<std::uint32_t>(info.st_mode & 07777),
                    static_cast<std::uint32_t>(info.st_uid),
                    static_cast<std::uint32_t>(info.st_gid)};
}

FileKind kind_of_entry(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileKind::regular;
    case DT_DIR:
      return FileKind::directory;
    case DT_LNK:
      return FileKind::symlink;
    case DT_UNKNOWN:
      return FileKind::unknown;
    default:
      return FileKind::other;
  }
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  FsResult<FileStatus> status() override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return last_error();
    return status_of(info);
  }

  FsResult<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return last_error();
    }
  }

  FsResult<void> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (put == 0) return unexpected(FsError{FailureClass::other, 0});
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
  }

  FsResult<void> sync() override {
    if (::fsync(fd_.get()) != 0) return last_error();
    return {};
  }

  FsResult<void> set_permissions(std::uint32_t permissions) override {
    if (::fchmod(fd_.get(), static_cast<mode_t>(permissions)) != 0) return last_error();
    return {};
  }

 private:
  Descriptor fd_;
};

class PosixDirectoryReader final : public DirectoryReader {
 public:
  explicit PosixDirectoryReader(DIR* stream) : stream_(stream) {}
  PosixDirectoryReader(const PosixDirectoryReader&) = delete;
  PosixDirectoryReader& operator=(const PosixDirectoryReader&) = delete;
  ~PosixDirectoryReader() override { ::closedir(stream_); }

  FsResult<std::optional<DirectoryItem>> next() override {
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(stream_);
      if (entry == nullptr) {
        if (errno != 0) return last_error();
        return std::optional<DirectoryItem>{};
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      return std::optional<DirectoryItem>{
          DirectoryItem{std::string(name), kind_of_entry(entry->d_type)}};
    }
  }

 private:
  DIR* stream_;
};

}  // namespace

FsResult<std::string> PosixFileSystem::canonical(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

FsResult<FileStatus> PosixFileSystem::status(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  return status_of(info);
}

FsResult<FileStatus> PosixFileSystem::link_status(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return status_of(info);
}

FsResult<std::unique_ptr<DirectoryReader>> PosixFileSystem::open_directory(
    const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  DIR* stream = ::opendir(path.c_str());
  if (stream == nullptr) return last_error();
  return std::unique_ptr<DirectoryReader>(std::make_unique<PosixDirectoryReader>(stream));
}

FsResult<std::unique_ptr<File>> PosixFileSystem::open_for_reading(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  // O_NONBLOCK: a pipe named like a document must not hold a worker forever; the caller
  // refuses anything that is not a regular file before reading, and regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return last_error();
  return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
}

FsResult<std::unique_ptr<File>> PosixFileSystem::create_exclusive(const std::string& path,
                                                                  std::uint32_t permissions) {
  if (holds_nul(path)) return invalid_path();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        static_cast<mode_t>(permissions));
  if (fd < 0) return last_error();
  return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
}

FsResult<void> PosixFileSystem::sync_directory(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  if (::fsync(fd.get()) != 0) return last_error();
  return {};
}

FsResult<void> PosixFileSystem::hard_link(const std::string& existing,
                                          const std::string& new_name) {
  if (holds_nul(existing) || holds_nul(new_name)) return invalid_path();
  if (::link(existing.c_str(), new_name.c_str()) != 0) return last_error();
  return {};
}

FsResult<void> PosixFileSystem::rename(const std::string& from, const std::string& to) {
  if (holds_nul(from) || holds_nul(to)) return invalid_path();
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

FsResult<void> PosixFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  if (holds_nul(from) || holds_nul(to)) return invalid_path();
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return last_error();
  return {};
}

FsResult<void> PosixFileSystem::remove_file(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

FsResult<void> PosixFileSystem::set_permissions(const std::string& path,
                                                std::uint32_t permissions) {
  if (holds_nul(path)) return invalid_path();
  if (::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0) return last_error();
  return {};
}

FsResult<void> PosixFileSystem::set_owner(const std::string& path, std::uint32_t owner,
                                          std::uint32_t group) {
  if (holds_nul(path)) return invalid_path();
  if (::lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
    return last_error();
  return {};
}

FsResult<void> PosixFileSystem::check_access(const std::string& path, Access access) {
  if (holds_nul(path)) return invalid_path();
  const int mode = access == Access::write ? W_OK : X_OK;
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) return last_error();
  return {};
}

namespace {

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}

 private:
  Descriptor fd_;  // closing it lets the lock go
};

class PosixFolderHandle final : public FolderHandle {
 public:
  explicit PosixFolderHandle(int fd) : fd_(fd) {}

  FsResult<void> remove_file(const std::string& name) override {
    if (holds_nul(name) || name.find('/') != std::string::npos) return invalid_path();
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return last_error();
    return {};
  }

 private:
  Descriptor fd_;
};

}  // namespace

FsResult<std::unique_ptr<FileLock>> PosixFileSystem::lock_file(const std::string& path,
                                                               std::chrono::milliseconds wait) {
  if (holds_nul(path)) return invalid_path();
  // flock belongs to the open file, not to the process, so other opens of the same file in
  // this process (the reads of a save) cannot let it go early.
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // For writing where allowed: NFS emulates flock with byte-range locks, which need it.
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int opened = ::open(path.c_str(), O_RDWR | flags);
    if (opened < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
      opened = ::open(path.c_str(), O_RDONLY | flags);
    if (opened < 0) return last_error();
    Descriptor fd(opened);
    for (;;) {
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
      // A file system without locks (some FUSE and network ones): nothing can be locked, and
      // refusing every save there would be worse than the race the lock closes.
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
        return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd.release()));
      if (errno != EWOULDBLOCK && errno != EINTR) return last_error();
      if (std::chrono::steady_clock::now() >= give_up) return unexpected(fs_error(EWOULDBLOCK));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The holder may have replaced the file while we waited: the lock must be on the file the
    // name gives now, or two processes would each hold "the" lock on different files.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) return last_error();
    if (::stat(path.c_str(), &named) != 0) return last_error();
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd.release()));
  }
}

FsResult<std::unique_ptr<FolderHandle>> PosixFileSystem::open_folder(const std::string& path) {
  if (holds_nul(path)) return invalid_path();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return std::unique_ptr<FolderHandle>(std::make_unique<PosixFolderHandle>(fd));
}

}  // namespace velinor::platform
