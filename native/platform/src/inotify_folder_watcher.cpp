// The folder watcher on Linux: one inotify watch per folder of the tree, read by one thread
// that sleeps in poll() between changes, so an idle watch costs no processor time.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "posix_descriptor.h"
#include "velinor/platform/folder_watcher.h"

namespace velinor::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t folder_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool is_below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder.back() == '/' || path[folder.size()] == '/');
}

std::string join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string descriptor_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The folder `path` names, opened without following a final link, and only when the folder
// opened is still the one at `path` (a folder on the way exchanged for a link would have led
// elsewhere): its path as the kernel knows it must be `path` itself.
int open_folder_at(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string real(path.size() + 1, '\0');
  const ssize_t length = ::readlink(descriptor_path(fd).c_str(), real.data(), real.size());
  if (length < 0 || static_cast<std::size_t>(length) != path.size() ||
      real.compare(0, path.size(), path) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class InotifyWatcher final : public FolderWatcher {
 public:
  InotifyWatcher(std::string root, WatchOptions options, WatchSink sink)
      : root_(std::move(root)), options_(std::move(options)), sink_(std::move(sink)) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    stopping_.store(true);
    if (wake_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
    thread_.join();
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
  }

  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

 private:
  void run() {
    if (inotify_ < 0 || wake_ < 0) {
      incomplete_ = true;
      deliver();
      wait_for_stop();
      return;
    }
    root_watch_ = add_tree(root_, /*report_contents=*/false);
    if (root_watch_ < 0) {
      // The root vanished before it could be watched, or cannot be watched at all.
      struct stat info {};
      root_gone_ = ::lstat(root_.c_str(), &info) != 0;
      incomplete_ = true;
      deliver();
      wait_for_stop();
      return;
    }
    if (incomplete_) deliver();

    alignas(struct inotify_event) char buffer[64 * 1024];
    while (!stopping_.load()) {
      int timeout = -1;
      if (deadline_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        timeout = left.count() < 0 ? 0 : static_cast<int>(left.count());
      }
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) break;
      if (stopping_.load()) break;
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
        for (;;) {
          const auto length = ::read(inotify_, buffer, sizeof buffer);
          if (length <= 0) break;
          for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(at);
            handle(*event);
            at += sizeof(struct inotify_event) + event->len;
          }
        }
        if (!deadline_ && (!pending_.empty() || overflow_))
          deadline_ = Clock::now() + options_.coalesce;
      }
      if (root_gone_) {
        deliver();
        break;
      }
      if (deadline_ && Clock::now() >= *deadline_) deliver();
    }
    wait_for_stop();
  }

  void handle(const struct inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      overflow_ = true;
      return;
    }
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return;
    if ((event.mask & IN_IGNORED) != 0) {
      if (event.wd == root_watch_) root_gone_ = true;
      folders_.erase(folder);
      return;
    }
    if (event.wd == root_watch_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      root_gone_ = true;
      return;
    }
    // A folder's own removal is reported by its parent, with its name.
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) return;
    if (event.len == 0) return;
    const std::string path = join(folder->second, event.name);
    const bool is_folder = (event.mask & IN_ISDIR) != 0;
    if (is_folder && (event.mask & IN_MOVED_FROM) != 0) forget_tree(path);
    if (is_folder && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      const std::string_view name(event.name);
      if (!options_.descend || options_.descend(name)) add_tree(path, /*report_contents=*/true);
    }
    note(path);
  }

  void note(const std::string& path) {
    if (seen_.insert(path).second) pending_.push_back(path);
  }

  /// Watches `top` and the folders below it; answers the watch of `top` (-1 when it could
  /// not be watched). A folder that arrived whole (moved in, or filled before its watch was
  /// set) has its contents reported, since no event will ever name them.
  int add_tree(const std::string& top, bool report_contents) {
    int top_watch = -1;
    {
      const Descriptor top_folder(open_folder_at(top));
      if (!top_folder.valid()) return -1;
      top_watch = add_watch(top, top_folder.get());
    }
    if (top_watch < 0) return -1;
    // Every folder is read through a descriptor checked to be the folder its path names, and
    // its subfolders are opened from it without following links, so a folder exchanged for a
    // link meanwhile can neither be read nor watched in place of the real one.
    std::vector<std::string> stack{top};
    while (!stack.empty() && !stopping_.load()) {
      const std::string folder = std::move(stack.back());
      stack.pop_back();
      const int fd = open_folder_at(folder);
      if (fd < 0) continue;
      DIR* dir = ::fdopendir(fd);
      if (dir == nullptr) {
        ::close(fd);
        continue;
      }
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const std::string path = join(folder, name);
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat info {};
          is_folder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(info.st_mode);
        }
        if (report_contents) note(path);
        if (!is_folder) continue;
        if (options_.descend && !options_.descend(name)) continue;
        const Descriptor child(
            ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.valid() && add_watch(path, child.get()) >= 0) stack.push_back(path);
      }
      ::closedir(dir);  // closes fd
    }
    return top_watch;
  }

  // Watches the folder held by `fd`, known as `path`: the watch is set through the descriptor,
  // so it lands on that very folder whatever its path leads to by now.
  int add_watch(const std::string& path, int fd) {
    if (folders_.size() >= options_.max_watches) {
      incomplete_ = true;
      return -1;
    }
    const int watch = inotify_add_watch(inotify_, descriptor_path(fd).c_str(),
                                        folder_mask & ~static_cast<std::uint32_t>(IN_DONT_FOLLOW));
    if (watch < 0) {
      if (errno == ENOSPC || errno == ENOMEM) incomplete_ = true;
      return -1;
    }
    folders_[watch] = path;
    return watch;
  }

  /// A folder moved away keeps its watches, which would go on reporting its new contents
  /// under its old name; they are dropped with it (a move within the tree watches it anew).
  void forget_tree(const std::string& path) {
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (it->first != root_watch_ && (it->second == path || is_below(it->second, path))) {
        inotify_rm_watch(inotify_, it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void deliver() {
    WatchBatch batch;
    batch.paths = std::move(pending_);
    batch.overflow = overflow_;
    batch.incomplete = incomplete_;
    batch.root_gone = root_gone_;
    pending_.clear();
    seen_.clear();
    overflow_ = false;
    deadline_.reset();
    if (sink_ && !stopping_.load()) sink_(std::move(batch));
  }

  void wait_for_stop() {
    while (!stopping_.load()) {
      pollfd wake{wake_, POLLIN, 0};
      if (wake_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      ::poll(&wake, 1, -1);
    }
  }

  const std::string root_;
  const WatchOptions options_;
  const WatchSink sink_;
  int inotify_ = -1;
  int wake_ = -1;
  int root_watch_ = -1;
  std::atomic<bool> stopping_{false};
  std::unordered_map<int, std::string> folders_;
  std::vector<std::string> pending_;
  std::unordered_set<std::string> seen_;
  std::optional<Clock::time_point> deadline_;
  bool overflow_ = false;
  bool incomplete_ = false;
  bool root_gone_ = false;
  std::thread thread_;  // last: starts after every other member exists
};

}  // namespace

std::unique_ptr<FolderWatcher> watch_folder(std::string root, WatchOptions options,
                                            WatchSink sink) {
  return std::make_unique<InotifyWatcher>(std::move(root), std::move(options), std::move(sink));
}

}  // namespace velinor::platform
