/*
 * Finds the user's home folder and builds the program's data folder under the XDG data home,
 * creating any missing folders with mode 0700. program_data_folder prefers an absolute
 * XDG_DATA_HOME and otherwise uses the home folder plus /.local/share. It then appends
 * br.local.velinor and the given name and creates the whole chain.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "posix_calls.h"
#include "posix_user_folders.h"
#include "velinor/platform/user_folders.h"

namespace velinor::platform {

namespace posix {

std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_folder() {
  if (auto home = absolute_variable("HOME")) return home;
  // getpwuid_r copies the record's strings into this buffer. A record too large for it makes the
  // call fail, and the result is then empty.
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::string(found->pw_dir);
}

// New folders are private to the user, as the XDG rules ask of the data and configuration
// homes.
FsResult<void> create_folders(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return unexpected(fs_error(ENOTDIR));
  }
  // Only a missing path goes on to be created; any other stat failure is returned as it is.
  if (errno != ENOENT) return last_error();
  const auto slash = path.find_last_of('/');
  // The recursion stops at a slash in position 0, so "/a/b" creates "/a" and then "/a/b" and never
  // asks for the root itself.
  if (slash != std::string::npos && slash > 0) {
    if (auto parent = create_folders(path.substr(0, slash)); !parent) return parent;
  }
  // EEXIST is accepted so that a folder made by someone else between the stat and this call does
  // not count as a failure.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  return {};
}

}  // namespace posix

FsResult<std::string> program_data_folder(const std::string& name) {
  using posix::absolute_variable;
  auto data = absolute_variable("XDG_DATA_HOME");
  if (!data) {
    const auto home = posix::home_folder();
    if (!home) return unexpected(fs_error(ENOENT));
    data = *home + "/.local/share";
  }
  std::string folder = *data + "/br.local.velinor/" + name;
  if (auto created = posix::create_folders(folder); !created) return unexpected(created.error());
  return folder;
}

}  // namespace velinor::platform
