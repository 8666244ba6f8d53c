#pragma once
// Real temporary folders for the file tests. Paths are built from the tree's own absolute
// root; nothing ever changes the current folder. The root is open to every user, so the same
// tests can run unprivileged where a denied permission must be real.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velinor/platform/file_system.h"

namespace velinor::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velinor-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The canonical form, so expectations about canonical paths hold when /tmp is a link.
    root_ = std::filesystem::canonical(pattern).string();
    std::filesystem::permissions(root_, std::filesystem::perms::all &
                                            ~std::filesystem::perms::group_write &
                                            ~std::filesystem::perms::others_write);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    // Give back every permission first, or removal of denied folders fails.
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(root_.c_str(), 0755);
    std::filesystem::remove_all(root_, ignored);
  }

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string path(std::string_view relative) const {
    return relative.empty() ? root_ : root_ + "/" + std::string(relative);
  }

  std::string file(std::string_view relative, std::string_view bytes = "") const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }

  /// A file of `size` bytes of "a" (valid UTF-8 text of any length).
  std::string sized_file(std::string_view relative, std::size_t size) const {
    return file(relative, std::string(size, 'a'));
  }

  std::string folder(std::string_view relative) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(full);
    return full;
  }

  std::string link(std::string_view relative, const std::string& target) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::filesystem::create_symlink(target, full);
    return full;
  }

  void remove(std::string_view relative) const { std::filesystem::remove_all(path(relative)); }

 private:
  std::string root_;
};

/// True when permission bits bind this process (not so for root).
inline bool permissions_bind() {
  return ::geteuid() != 0;
}

#define VELINOR_REQUIRE_UNPRIVILEGED()         \
  if (!::velinor::testing::permissions_bind()) \
  GTEST_SKIP() << "root ignores permission bits; the unprivileged test run covers this"

/// The real file system with hooks, to inject what cannot be produced for real.
class HookedFileSystem : public platform::PosixFileSystem {
 public:
  std::function<void(const std::string&)> before_canonical;
  std::function<std::unique_ptr<platform::DirectoryReader>(
      std::unique_ptr<platform::DirectoryReader>)>
      wrap_directory;
  /// When set, answers open_for_reading instead of the disk.
  std::function<platform::FsResult<std::unique_ptr<platform::File>>(const std::string&)>
      open_for_reading_instead;

  platform::FsResult<std::string> canonical(const std::string& path) override {
    if (before_canonical) before_canonical(path);
    return PosixFileSystem::canonical(path);
  }
  platform::FsResult<std::unique_ptr<platform::DirectoryReader>> open_directory(
      const std::string& path) override {
    auto reader = PosixFileSystem::open_directory(path);
    if (reader && wrap_directory) return wrap_directory(std::move(*reader));
    return reader;
  }
  platform::FsResult<std::unique_ptr<platform::File>> open_for_reading(
      const std::string& path) override {
    if (open_for_reading_instead) return open_for_reading_instead(path);
    return PosixFileSystem::open_for_reading(path);
  }
};

}  // namespace velinor::testing
