#pragma once
// A file system that behaves like the real one until told to fail one step of a save, for
// the faults a real disk will not produce on demand (a rename that fails, a flush that fails).
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "velinor/platform/file_system.h"

namespace velinor::testing {

/// The steps of a save a test can make fail, or hook into.
enum class SaveStage { none, create, write, flush, reserve, link, rename, sync_folder };

class FaultyFileSystem : public platform::FileSystem {
 public:
  /// The stage that fails, with `error` as its errno.
  SaveStage failing = SaveStage::none;
  int error = EIO;
  /// How many times the failing stage fails before it works again; negative: every time.
  int failures = -1;
  /// Runs before every stage (also the failing one), e.g. to change the disk meanwhile.
  std::function<void(SaveStage)> before;
  /// Runs before every canonical() (the resolver).
  std::function<void(const std::string&)> before_canonical;

  platform::FsResult<std::string> canonical(const std::string& path) override {
    if (before_canonical) before_canonical(path);
    return real_.canonical(path);
  }
  platform::FsResult<platform::FileStatus> status(const std::string& path) override {
    return real_.status(path);
  }
  platform::FsResult<platform::FileStatus> link_status(const std::string& path) override {
    return real_.link_status(path);
  }
  platform::FsResult<std::unique_ptr<platform::DirectoryReader>> open_directory(
      const std::string& path) override {
    return real_.open_directory(path);
  }
  platform::FsResult<std::unique_ptr<platform::File>> open_for_reading(
      const std::string& path) override {
    return real_.open_for_reading(path);
  }
  platform::FsResult<std::unique_ptr<platform::File>> create_exclusive(
      const std::string& path, std::uint32_t permissions) override {
    const bool temporary = path.find("/.velinor-save-") != std::string::npos;
    if (auto fault = step(temporary ? SaveStage::create : SaveStage::reserve)) return *fault;
    auto file = real_.create_exclusive(path, permissions);
    if (!file || !temporary) return file;
    return std::unique_ptr<platform::File>(std::make_unique<FaultyFile>(*this, std::move(*file)));
  }
  platform::FsResult<void> sync_directory(const std::string& path) override {
    if (auto fault = step(SaveStage::sync_folder)) return *fault;
    return real_.sync_directory(path);
  }
  platform::FsResult<void> hard_link(const std::string& existing,
                                     const std::string& new_name) override {
    if (auto fault = step(SaveStage::link)) return *fault;
    return real_.hard_link(existing, new_name);
  }
  platform::FsResult<void> rename(const std::string& from, const std::string& to) override {
    if (auto fault = step(SaveStage::rename)) return *fault;
    return real_.rename(from, to);
  }
  platform::FsResult<void> rename_no_replace(const std::string& from,
                                             const std::string& to) override {
    return real_.rename_no_replace(from, to);
  }
  platform::FsResult<void> remove_file(const std::string& path) override {
    return real_.remove_file(path);
  }
  platform::FsResult<void> set_permissions(const std::string& path,
                                           std::uint32_t permissions) override {
    return real_.set_permissions(path, permissions);
  }
  platform::FsResult<void> set_owner(const std::string& path, std::uint32_t owner,
                                     std::uint32_t group) override {
    return real_.set_owner(path, owner, group);
  }
  platform::FsResult<void> check_access(const std::string& path,
                                        platform::Access access) override {
    return real_.check_access(path, access);
  }
  platform::FsResult<std::unique_ptr<platform::FileLock>> lock_file(
      const std::string& path, std::chrono::milliseconds wait) override {
    return real_.lock_file(path, wait);
  }
  platform::FsResult<std::unique_ptr<platform::FolderHandle>> open_folder(
      const std::string& path) override {
    return real_.open_folder(path);
  }

 private:
  class FaultyFile final : public platform::File {
   public:
    FaultyFile(FaultyFileSystem& owner, std::unique_ptr<platform::File> real)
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

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<platform::File> real_;
  };

  std::optional<unexpected<platform::FsError>> step(SaveStage stage) {
    if (before) before(stage);
    if (stage != failing || failures == 0) return std::nullopt;
    if (failures > 0) --failures;
    return unexpected(platform::fs_error(error));
  }

  platform::PosixFileSystem real_;
};

}  // namespace velinor::testing
