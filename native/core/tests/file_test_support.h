#pragma once
// Real temporary folders for the file tests. Paths are built from the tree's own absolute
// root; nothing ever changes the current folder. The root is open to every user, so the same
// tests can run unprivileged where a denied permission must be real.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// Names in `folder` that a save puts beside a document.
inline std::vector<std::string> save_files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".velinor-save-") || name.starts_with(".velinor-backup-"))
      names.push_back(name);
  }
  return names;
}

/// True when permission bits bind this process (not so for root).
inline bool permissions_bind() {
  return ::geteuid() != 0;
}

#define VELINOR_REQUIRE_UNPRIVILEGED()         \
  if (!::velinor::testing::permissions_bind()) \
  GTEST_SKIP() << "root ignores permission bits; the unprivileged test run covers this"

/// The steps of a save a test can make fail, or hook into.
enum class SaveStage { none, create, write, flush, reserve, link, rename, sync_folder };

/// The real file system with hooks, to inject what cannot be produced for real: a step that
/// fails, a change on disk between two steps, a file that misreports itself. Every folder it
/// opens carries the same hooks.
class HookedFileSystem : public platform::FileSystem {
 public:
  std::function<void(const std::string&)> before_canonical;
  std::function<std::unique_ptr<platform::DirectoryReader>(
      std::unique_ptr<platform::DirectoryReader>)>
      wrap_directory;
  /// Runs before a folder opens a subfolder, with the subfolder's path.
  std::function<void(const std::string&)> before_open_folder;
  /// Runs before a file is opened for reading, with its path.
  std::function<void(const std::string&)> before_open_for_reading;
  /// When set, answers the opening of a file for reading instead of the disk.
  std::function<platform::FsResult<std::unique_ptr<platform::File>>(const std::string&)>
      open_for_reading_instead;

  /// The stage of a save that fails, with `error` as its errno.
  SaveStage failing = SaveStage::none;
  int error = EIO;
  /// How many times the failing stage fails before it works again; negative: every time.
  int failures = -1;
  /// Runs before every stage of a save (also the failing one), e.g. to change the disk.
  std::function<void(SaveStage)> before;

  platform::FsResult<std::string> canonical(const std::string& path) override {
    if (before_canonical) before_canonical(path);
    return real_.canonical(path);
  }
  platform::FsResult<platform::FileStatus> status(const std::string& path) override {
    return real_.status(path);
  }
  platform::FsResult<std::unique_ptr<platform::Folder>> open_root(
      const std::string& path) override {
    auto folder = real_.open_root(path);
    if (!folder) return folder;
    return std::unique_ptr<platform::Folder>(
        std::make_unique<HookedFolder>(*this, std::move(*folder)));
  }

 private:
  std::optional<unexpected<platform::FsError>> step(SaveStage stage) {
    if (before) before(stage);
    if (stage != failing || failures == 0) return std::nullopt;
    if (failures > 0) --failures;
    return unexpected(platform::fs_error(error));
  }

  class HookedFile final : public platform::File {
   public:
    HookedFile(HookedFileSystem& owner, std::unique_ptr<platform::File> real)
        : owner_(owner), real_(std::move(real)) {}
    platform::FsResult<platform::FileStatus> status() override { return real_->status(); }
    platform::FsResult<std::size_t> read(std::span<char> buffer) override {
      return real_->read(buffer);
    }
    platform::FsResult<void> write_all(std::string_view bytes) override {
      if (auto fault = owner_.step(SaveStage::write)) {
        // Half the bytes reach the disk before the failure, as on a disk that fills up.
        (void)real_->write_all(bytes.substr(0, bytes.size() / 2));
        return *fault;
      }
      return real_->write_all(bytes);
    }
    platform::FsResult<void> sync() override {
      if (auto fault = owner_.step(SaveStage::flush)) return *fault;
      return real_->sync();
    }
    platform::FsResult<void> set_permissions(std::uint32_t permissions) override {
      return real_->set_permissions(permissions);
    }
    platform::FsResult<void> set_owner(std::uint32_t owner, std::uint32_t group) override {
      return real_->set_owner(owner, group);
    }
    platform::FsResult<bool> try_lock() override { return real_->try_lock(); }

   private:
    HookedFileSystem& owner_;
    std::unique_ptr<platform::File> real_;
  };

  class HookedFolder final : public platform::Folder {
   public:
    HookedFolder(HookedFileSystem& owner, std::unique_ptr<platform::Folder> real)
        : owner_(owner), real_(std::move(real)) {}

    const std::string& path() const override { return real_->path(); }
    platform::FsResult<platform::FileStatus> status() override { return real_->status(); }
    platform::FsResult<platform::FileStatus> entry_status(const std::string& name) override {
      return real_->entry_status(name);
    }
    platform::FsResult<std::unique_ptr<platform::Folder>> open_folder(
        const std::string& name) override {
      if (owner_.before_open_folder) owner_.before_open_folder(child(name));
      auto folder = real_->open_folder(name);
      if (!folder) return folder;
      return std::unique_ptr<platform::Folder>(
          std::make_unique<HookedFolder>(owner_, std::move(*folder)));
    }
    platform::FsResult<std::unique_ptr<platform::DirectoryReader>> list() override {
      auto reader = real_->list();
      if (reader && owner_.wrap_directory) return owner_.wrap_directory(std::move(*reader));
      return reader;
    }
    platform::FsResult<void> check_access(const std::string& name,
                                          platform::Access access) override {
      return real_->check_access(name, access);
    }
    platform::FsResult<std::unique_ptr<platform::File>> open_for_reading(
        const std::string& name) override {
      if (owner_.before_open_for_reading) owner_.before_open_for_reading(child(name));
      if (owner_.open_for_reading_instead) return owner_.open_for_reading_instead(child(name));
      return real_->open_for_reading(name);
    }
    platform::FsResult<std::unique_ptr<platform::File>> create_exclusive(
        const std::string& name, std::uint32_t permissions) override {
      const bool temporary = name.starts_with(".velinor-save-");
      if (auto fault = owner_.step(temporary ? SaveStage::create : SaveStage::reserve))
        return *fault;
      auto file = real_->create_exclusive(name, permissions);
      if (!file || !temporary) return file;
      return std::unique_ptr<platform::File>(
          std::make_unique<HookedFile>(owner_, std::move(*file)));
    }
    platform::FsResult<void> sync() override {
      if (auto fault = owner_.step(SaveStage::sync_folder)) return *fault;
      return real_->sync();
    }
    platform::FsResult<void> hard_link(const std::string& existing,
                                       const std::string& new_name) override {
      if (auto fault = owner_.step(SaveStage::link)) return *fault;
      return real_->hard_link(existing, new_name);
    }
    platform::FsResult<void> rename(const std::string& from, const std::string& to) override {
      if (auto fault = owner_.step(SaveStage::rename)) return *fault;
      return real_->rename(from, to);
    }
    platform::FsResult<void> rename_no_replace(const std::string& from,
                                               const std::string& to) override {
      return real_->rename_no_replace(from, to);
    }
    platform::FsResult<void> remove_file(const std::string& name) override {
      return real_->remove_file(name);
    }
    platform::FsResult<std::unique_ptr<platform::FileLock>> lock_file(
        const std::string& name, std::chrono::milliseconds wait) override {
      return real_->lock_file(name, wait);
    }

   private:
    std::string child(const std::string& name) const {
      return path() == "/" ? "/" + name : path() + "/" + name;
    }

    HookedFileSystem& owner_;
    std::unique_ptr<platform::Folder> real_;
  };

  platform::PosixFileSystem real_;
};

}  // namespace velinor::testing
