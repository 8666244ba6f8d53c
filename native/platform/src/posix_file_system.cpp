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

#include "posix_calls.h"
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

std::unique_ptr<FileSystem> system_file_system() {
  return std::make_unique<PosixFileSystem>();
}

bool name_taken(const FsError& error) noexcept {
  return error.code == EEXIST;
}

bool links_unsupported(const FsError& error) noexcept {
  return error.code == EPERM || error.code == EOPNOTSUPP || error.code == ENOTSUP ||
         error.code == EMLINK || error.code == ENOSYS;
}

bool may_protect_owner(const FsError& error) noexcept {
  return error.code == EPERM;
}

namespace {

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
                    static_cast<std::uint32_t>(info.st_gid),
                    static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino),
                    static_cast<std::uint64_t>(info.st_nlink)};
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
    return platform::write_all(fd_.get(), bytes);
  }

  FsResult<void> sync() override {
    if (::fsync(fd_.get()) != 0) return last_error();
    return {};
  }

  FsResult<void> set_permissions(std::uint32_t permissions) override {
    if (::fchmod(fd_.get(), static_cast<mode_t>(permissions)) != 0) return last_error();
    return {};
  }

  FsResult<bool> try_lock() override {
    for (;;) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) return last_error();
    }
  }

  FsResult<void> set_owner(std::uint32_t owner, std::uint32_t group) override {
    if (::fchown(fd_.get(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
      return last_error();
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

namespace {

// Where a name was expected to be a file or a folder and is a link instead, what was there has
// been moved away (and something else put in its place): that is "not found", not a fault.
unexpected<FsError> entry_error() {
  if (errno == ELOOP) return unexpected(FsError{FailureClass::not_found, ELOOP});
  return last_error();
}

// One component: no separator, not "." or "..", no NUL. Anything else could name another
// folder than this one.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && !holds_nul(name);
}

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}

 private:
  Descriptor fd_;  // closing it lets the lock go
};

class PosixFolder final : public Folder {
 public:
  // `fd` is an O_PATH descriptor of the folder: it names the folder without reading it.
  PosixFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }

  FsResult<FileStatus> status() override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return last_error();
    return status_of(info);
  }

  FsResult<FileStatus> entry_status(const std::string& name) override {
    if (!is_plain_name(name)) return invalid_path();
    struct stat info {};
    if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    return status_of(info);
  }

  FsResult<std::unique_ptr<Folder>> open_folder(const std::string& name) override {
    if (!is_plain_name(name)) return invalid_path();
    const int fd =
        ::openat(fd_.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return entry_error();
    return std::unique_ptr<Folder>(std::make_unique<PosixFolder>(fd, child_path(name)));
  }

  FsResult<std::unique_ptr<DirectoryReader>> list() override {
    // "." of the held folder is the folder itself, whatever its name is now.
    const int fd = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      const int error = errno;
      ::close(fd);
      return unexpected(fs_error(error));
    }
    return std::unique_ptr<DirectoryReader>(std::make_unique<PosixDirectoryReader>(stream));
  }

  FsResult<void> check_access(const std::string& name, Access access) override {
    if (!name.empty() && !is_plain_name(name)) return invalid_path();
    const int mode = access == Access::write ? W_OK : X_OK;
    const char* entry = name.empty() ? "." : name.c_str();
    if (::faccessat(fd_.get(), entry, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
      return entry_error();
    return {};
  }

  FsResult<std::unique_ptr<File>> open_for_reading(const std::string& name) override {
    if (!is_plain_name(name)) return invalid_path();
    // O_NONBLOCK: a pipe named like a document must not hold a worker forever; the caller
    // refuses anything that is not a regular file before reading, and regular files ignore it.
    const int fd = ::openat(fd_.get(), name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return entry_error();
    return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
  }

  FsResult<std::unique_ptr<File>> create_exclusive(const std::string& name,
                                                   std::uint32_t permissions) override {
    if (!is_plain_name(name)) return invalid_path();
    const int fd = ::openat(fd_.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            static_cast<mode_t>(permissions));
    if (fd < 0) return last_error();
    return std::unique_ptr<File>(std::make_unique<PosixFile>(fd));
  }

  FsResult<void> sync() override {
    const Descriptor fd(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    if (::fsync(fd.get()) != 0) return last_error();
    return {};
  }

  FsResult<void> hard_link(const std::string& existing, const std::string& new_name) override {
    if (!is_plain_name(existing) || !is_plain_name(new_name)) return invalid_path();
    if (::linkat(fd_.get(), existing.c_str(), fd_.get(), new_name.c_str(), 0) != 0)
      return last_error();
    return {};
  }

  FsResult<void> rename(const std::string& from, const std::string& to) override {
    if (!is_plain_name(from) || !is_plain_name(to)) return invalid_path();
    if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) return last_error();
    return {};
  }

  FsResult<void> rename_no_replace(const std::string& from, const std::string& to) override {
    if (!is_plain_name(from) || !is_plain_name(to)) return invalid_path();
    if (::renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) != 0)
      return last_error();
    return {};
  }

  FsResult<void> remove_file(const std::string& name) override {
    if (!is_plain_name(name)) return invalid_path();
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return last_error();
    return {};
  }

  FsResult<std::unique_ptr<FileLock>> lock_file(const std::string& name,
                                                std::chrono::milliseconds wait) override {
    if (!is_plain_name(name)) return invalid_path();
    // flock belongs to the open file, not to the process, so other opens of the same file in
    // this process (the reads of a save) cannot let it go early.
    const auto give_up = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // For writing where allowed: NFS emulates flock with byte-range locks, which need it.
      constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
      int opened = ::openat(fd_.get(), name.c_str(), O_RDWR | flags);
      if (opened < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
        opened = ::openat(fd_.get(), name.c_str(), O_RDONLY | flags);
      if (opened < 0) return entry_error();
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
      if (::fstatat(fd_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return last_error();
      if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd.release()));
    }
  }

 private:
  std::string child_path(const std::string& name) const {
    return path_ == "/" ? "/" + name : path_ + "/" + name;
  }

  Descriptor fd_;
  std::string path_;
};

}  // namespace

FsResult<std::unique_ptr<Folder>> PosixFileSystem::open_root(const std::string& path) {
  if (holds_nul(path) || !path.starts_with('/')) return invalid_path();
  // Component by component from "/", no link followed: a path that is no longer canonical
  // (a folder on it exchanged for a link) names nothing.
  const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return last_error();
  std::unique_ptr<Folder> folder = std::make_unique<PosixFolder>(top, "/");
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    auto next = folder->open_folder(name);
    if (!next) return unexpected(next.error());
    folder = std::move(*next);
  }
  return folder;
}

}  // namespace velinor::platform
