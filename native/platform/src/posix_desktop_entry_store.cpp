/*
 * Keeps this program's desktop entry, icon and default-application files in the user's XDG data
 * and config folders. user_desktop_entry_locations works out every path once.
 * PosixDesktopEntryStore maps each IntegrationFile to one of those paths through path_of, and
 * read, write and remove all go through that mapping. Reads are capped by read_bounded. Writes
 * replace the target through a temporary file and rename. refresh runs update-desktop-database on
 * the applications folder so the desktop picks up a changed entry.
 */
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "posix_calls.h"
#include "posix_descriptor.h"
#include "posix_user_folders.h"
#include "velinor/platform/desktop_entry_store.h"

// Passed to posix_spawnp so the refresh tool inherits this process's environment, including PATH
// for the program lookup.
extern char** environ;

namespace velinor::platform {

namespace {

constexpr std::string_view kProductFolder = "br.local.velinor";
constexpr std::string_view kEntryName = "br.local.velinor.desktop";
constexpr std::string_view kIconPlace = "/icons/hicolor/scalable/apps/br.local.velinor.svg";
constexpr std::string_view kDeletedSuffix = " (deleted)";

using posix::absolute_variable;
using posix::home_folder;

// missing covers only a not-found open; not_regular means the name exists but is no regular file;
// too_large means more than `limit` bytes were found.
enum class ReadOutcome { text, missing, not_regular, too_large };

struct BoundedRead {
  ReadOutcome outcome = ReadOutcome::missing;
  std::string bytes;
};

// Reads at most `limit + 1` bytes of a regular file. Links are followed (a user may keep
// either file as a link); a pipe in its place must not hold the worker, hence O_NONBLOCK.
FsResult<BoundedRead> read_bounded(const std::string& path, std::size_t limit) {
  if (holds_nul(path)) return unexpected(fs_error(EINVAL));
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) {
    // A default BoundedRead is already ReadOutcome::missing with no bytes.
    if (classify_error(errno) == FailureClass::not_found) return BoundedRead{};
    return last_error();
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return BoundedRead{ReadOutcome::not_regular, {}};

  BoundedRead result{ReadOutcome::text, {}};
  std::array<char, 16384> chunk{};
  // The loop stops as soon as more than `limit` bytes are held. With limit 10 and an 11-byte file,
  // one read takes all 11 bytes, 11 > 10 ends the loop, and the result is too_large holding
  // exactly 11 bytes.
  while (result.bytes.size() <= limit) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    result.bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (result.bytes.size() > limit) {
    result.outcome = ReadOutcome::too_large;
    // A chunk can overshoot by up to 16384 bytes; trimming keeps a too_large result at exactly
    // `limit + 1` bytes.
    result.bytes.resize(limit + 1);
  }
  return result;
}

using posix::create_folders;

// Flushing the folder itself makes a rename inside it durable, not just the renamed file's
// contents.
FsResult<void> sync_folder(const std::string& path) {
  const Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return last_error();
  if (::fsync(folder.get()) != 0) return last_error();
  return {};
}

}  // namespace

FsResult<DesktopEntryLocations> user_desktop_entry_locations() {
  const auto home = home_folder();
  auto data = absolute_variable("XDG_DATA_HOME");
  auto config = absolute_variable("XDG_CONFIG_HOME");
  // Home is needed only when one of the variables is unset or not absolute, so a missing home
  // fails only then.
  if ((!data || !config) && !home) return unexpected(fs_error(ENOENT));
  if (!data) data = *home + "/.local/share";
  if (!config) config = *home + "/.config";
  const std::string product = *config + "/" + std::string(kProductFolder);
  return DesktopEntryLocations{
      *data + "/applications",         std::string(kEntryName),    product + "/installation",
      *data + std::string(kIconPlace), *config + "/mimeapps.list", product + "/kept-default",
  };
}

PosixDesktopEntryStore::PosixDesktopEntryStore(DesktopEntryLocations locations)
    : locations_(std::move(locations)) {}

std::string PosixDesktopEntryStore::entry_path() const {
  return locations_.applications_folder + "/" + locations_.entry_name;
}

FsResult<std::string> PosixDesktopEntryStore::running_executable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return last_error();
    // A length equal to the buffer size may be a cut-off name, so the buffer doubles and readlink
    // runs again.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(length));
      // A program file replaced while it runs (a rebuild, an update) shows its old name with
      // this mark; the entry must name the file that exists now, if there is one.
      if (path.ends_with(kDeletedSuffix)) {
        path.resize(path.size() - kDeletedSuffix.size());
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return last_error();
        if (!S_ISREG(info.st_mode)) return unexpected(fs_error(ENOENT));
      }
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

FsResult<std::optional<std::string>> PosixDesktopEntryStore::read_installation_record(
    std::size_t limit) {
  auto read = read_bounded(locations_.installation_record, limit);
  if (!read) return unexpected(read.error());
  // For the record, not_regular and too_large count as no record at all, the same as a missing
  // file.
  if (read->outcome != ReadOutcome::text) return std::optional<std::string>();
  return std::optional<std::string>(std::move(read->bytes));
}

FsResult<FileKind> PosixDesktopEntryStore::kind(const std::string& path) {
  if (holds_nul(path)) return unexpected(fs_error(EINVAL));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  if (S_ISREG(info.st_mode)) return FileKind::regular;
  if (S_ISDIR(info.st_mode)) return FileKind::directory;
  return FileKind::other;
}

std::string PosixDesktopEntryStore::path_of(IntegrationFile file) const {
  switch (file) {
    case IntegrationFile::entry:
      return entry_path();
    case IntegrationFile::icon:
      return locations_.icon;
    case IntegrationFile::default_applications:
      return locations_.default_applications;
    case IntegrationFile::kept_default:
      return locations_.kept_default;
  }
  // Reached only for a value outside the enumerators; it falls back to the entry path.
  return entry_path();
}

FsResult<std::optional<std::string>> PosixDesktopEntryStore::read(IntegrationFile file,
                                                                  std::size_t limit) {
  auto read = read_bounded(path_of(file), limit);
  if (!read) return unexpected(read.error());
  switch (read->outcome) {
    case ReadOutcome::missing:
      return std::optional<std::string>();
    case ReadOutcome::not_regular:
      // Something else holds the name: it exists, and no text equals it.
      return std::optional<std::string>(std::string());
    case ReadOutcome::text:
    // A too_large result keeps its `limit + 1` bytes, so a caller can tell it apart from any text
    // that fits the limit.
    case ReadOutcome::too_large:
      break;
  }
  return std::optional<std::string>(std::move(read->bytes));
}

FsResult<void> PosixDesktopEntryStore::write(IntegrationFile file, std::string_view bytes) {
  const std::string target = path_of(file);
  if (holds_nul(target)) return unexpected(fs_error(EINVAL));
  const auto slash = target.find_last_of('/');
  // A target with no folder part, or one directly under "/", is refused rather than written at the
  // root.
  if (slash == std::string::npos || slash == 0) return unexpected(fs_error(EINVAL));
  const std::string folder = target.substr(0, slash);
  if (auto created = create_folders(folder); !created) return created;

  // A file the user already has (their mimeapps.list) keeps its permissions.
  mode_t mode = 0644;
  struct stat existing {};
  // stat follows links, so a linked mimeapps.list passes on the mode of the file it points to.
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    mode = existing.st_mode & 07777;

  // The same discipline as saving a document: a new file beside the target, flushed, then
  // renamed over it, so no reader ever sees half a file.
  std::string temporary = folder + "/.velinor-entry-XXXXXX.tmp";
  // The suffix length 4 is ".tmp"; mkostemps replaces the six X characters before it with a unique
  // name.
  const Descriptor out(::mkostemps(temporary.data(), 4, O_CLOEXEC));
  if (!out.valid()) return last_error();
  const auto written = [&]() -> FsResult<void> {
    if (::fchmod(out.get(), mode) != 0) return last_error();
    if (auto put = write_all(out.get(), bytes); !put) return put;
    if (::fsync(out.get()) != 0) return last_error();
    if (::rename(temporary.c_str(), target.c_str()) != 0) return last_error();
    return {};
  }();
  // Any failed step leaves the temporary file behind, so it is unlinked; the target is untouched
  // unless the rename succeeded.
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // The file is in place; a folder that cannot be flushed only weakens durability.
  (void)sync_folder(folder);
  return {};
}

FsResult<void> PosixDesktopEntryStore::remove(IntegrationFile file) {
  const std::string target = path_of(file);
  if (holds_nul(target)) return unexpected(fs_error(EINVAL));
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

void PosixDesktopEntryStore::refresh() {
  posix_spawn_file_actions_t actions;
  // If the actions cannot be set up, nothing is spawned and refresh does nothing.
  if (::posix_spawn_file_actions_init(&actions) != 0) return;
  // The console reads its requests from standard input and writes replies to standard
  // output: the tool must touch neither.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                       fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  std::string program = "update-desktop-database";
  std::string folder = locations_.applications_folder;
  std::array<char*, 3> argv{program.data(), folder.data(), nullptr};
  pid_t child = 0;
  const int spawned =
      ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;  // not installed: nothing to refresh
  int status = 0;
  // Blocks until the tool exits so the child is reaped. The exit status is read but never checked.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace velinor::platform
