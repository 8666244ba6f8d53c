// The folder watcher on Windows: one ReadDirectoryChangesW over the whole tree (the system
// watches every subfolder itself, so there is no watch limit to reach), read by one thread
// that sleeps in WaitForMultipleObjects between changes. The root's identity is checked
// after changes and every few seconds while idle, since Windows reports nothing when the
// watched folder itself is moved away.
#include <windows.h>

#include <atomic>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velinor/platform/folder_watcher.h"
#include "velinor/platform/native_path.h"
#include "windows_handle.h"
#include "windows_text.h"

namespace velinor::platform {

namespace {

using Clock = std::chrono::steady_clock;
using windows::Handle;

// These are the changes that complete a read: file and folder names, writes, size and creation.
// Changes to attributes or security alone are not asked for.
constexpr DWORD change_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_CREATION;
// How long the thread waits with no change and no deadline before it checks that the root is still
// the same folder.
constexpr DWORD idle_check_ms = 2000;

// A folder's identity is its volume serial number and 64-bit file index. Two handles with equal
// identities name the same folder.
struct Identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Opens the path with no access rights and full sharing, so the check gets in no one's way. A path
// that cannot be opened has no identity.
std::optional<Identity> identity_at(const std::wstring& path) {
  const Handle handle(CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  return identity_of(handle.get());
}

// Owns one thread that runs the watch loop. Changes are collected in pending_ and handed to the
// sink as one batch once options_.coalesce has passed after the batch's first change. Once the
// thread runs, every member except stopping_ and stop_ is used only by that thread.
class WindowsWatcher final : public FolderWatcher {
 public:
  WindowsWatcher(std::string root, WatchOptions options, WatchSink sink)
      : root_(std::move(root)),
        wide_root_(windows::widen(root_)),
        options_(std::move(options)),
        sink_(std::move(sink)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        io_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        buffer_(64 * 1024 / sizeof(DWORD)) {
    // The watch is in place before this returns: a change made right after is reported.
    folder_ = Handle(CreateFileW(wide_root_.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    // Any failure here leaves watching_ false. The thread then reports one incomplete batch and
    // waits to be stopped.
    watching_ = stop_.get() != nullptr && io_event_.get() != nullptr &&
                folder_.get() != INVALID_HANDLE_VALUE && start_read();
    thread_ = std::thread([this] { run(); });
  }

  // stopping_ is set before the event, so deliver stops calling the sink as soon as destruction
  // begins. join then waits for run to cancel its read and return.
  ~WindowsWatcher() override {
    stopping_.store(true);
    if (stop_.get() != nullptr) SetEvent(stop_.get());
    thread_.join();
  }

  WindowsWatcher(const WindowsWatcher&) = delete;
  WindowsWatcher& operator=(const WindowsWatcher&) = delete;

 private:
  void run() {
    if (!watching_) {
      // The root counts as gone only when it could not be opened and nothing with an identity is
      // at its path now. A failed event or a failed first read is reported as incomplete instead.
      root_gone_ = folder_.get() == INVALID_HANDLE_VALUE && !identity_at(wide_root_);
      incomplete_ = true;
      deliver();
      wait_for_stop();
      return;
    }
    // The identity is recorded once. A folder moved away with another put at the same path then no
    // longer matches, and the root counts as gone.
    identity_ = identity_of(folder_.get());
    const HANDLE waits[2] = {stop_.get(), io_event_.get()};
    while (!stopping_.load()) {
      // With a batch pending, the wait ends at its deadline: a deadline 30 ms away waits 30 ms,
      // and one already past waits 0.
      DWORD timeout = idle_check_ms;
      if (deadline_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        timeout = left.count() < 0 ? 0 : static_cast<DWORD>(left.count());
      }
      const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeout);
      if (stopping_.load() || woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_OBJECT_0 + 1) {
        DWORD length = 0;
        // The event is already set, so this call does not block. The manual-reset event must be
        // reset before the next read, or the next wait would wake at once.
        const bool read = GetOverlappedResult(folder_.get(), &overlapped_, &length, FALSE);
        ResetEvent(io_event_.get());
        if (!read) {
          // The folder went away under the watch, or the watch cannot go on.
          root_gone_ = !root_still_here();
          if (!root_gone_) incomplete_ = true;
          deliver();
          break;
        }
        if (length == 0)
          overflow_ = true;  // more changes than the buffer held: look at everything again
        else
          take_events(length);
        // The next read is queued before the batch waits out its deadline, so changes made during
        // the coalescing window are still captured.
        if (!start_read()) {
          root_gone_ = !root_still_here();
          incomplete_ = !root_gone_;
          deliver();
          break;
        }
        // Only the first change of a batch sets the deadline, so later changes do not push the
        // delivery back.
        if (!deadline_ && (!pending_.empty() || overflow_))
          deadline_ = Clock::now() + options_.coalesce;
      } else if (!deadline_ && !root_still_here()) {
        root_gone_ = true;
        deliver();
        break;
      }
      // Each batch that is due rechecks the root. A delivery with root_gone_ set ends the loop;
      // otherwise watching goes on with the per-batch state cleared.
      if (deadline_ && Clock::now() >= *deadline_) {
        root_gone_ = !root_still_here();
        deliver();
        if (root_gone_) break;
      }
    }
    // The pending read is cancelled and waited for, so the system writes nothing more into buffer_
    // or overlapped_ after the loop ends.
    CancelIoEx(folder_.get(), &overlapped_);
    DWORD ignored = 0;
    GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
    wait_for_stop();
  }

  // Each read gets a fresh OVERLAPPED tied to io_event_, watches the whole tree recursively (TRUE)
  // and passes the buffer's size in bytes, 64 KiB.
  bool start_read() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = io_event_.get();
    return ReadDirectoryChangesW(folder_.get(), buffer_.data(),
                                 static_cast<DWORD>(buffer_.size() * sizeof(DWORD)), TRUE,
                                 change_filter, nullptr, &overlapped_, nullptr) != FALSE;
  }

  bool root_still_here() const {
    const auto now = identity_at(wide_root_);
    return now && identity_ && *now == *identity_;
  }

  // Walks the FILE_NOTIFY_INFORMATION records by NextEntryOffset; the record whose offset is zero
  // is the last one.
  void take_events(DWORD length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data());
    for (DWORD at = 0; at < length;) {
      const auto* event = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(bytes + at);
      const std::wstring_view relative(event->FileName, event->FileNameLength / sizeof(wchar_t));
      if (in_watched_folder(relative)) note(relative);
      if (event->NextEntryOffset == 0) break;
      at += event->NextEntryOffset;
    }
  }

  // The system watches the whole tree; what `descend` refuses is left out here, as if it had
  // never been watched: a change inside a refused folder is dropped, the folder's own
  // creation or removal still counts.
  bool in_watched_folder(std::wstring_view relative) const {
    if (!options_.descend) return true;
    // Each leading folder name is offered to descend, one at a time. For "a\\b\\c.txt", "a" is
    // asked and then "b"; the last name, "c.txt", is never asked.
    for (std::size_t slash = relative.find(L'\\'); slash != std::wstring_view::npos;
         slash = relative.find(L'\\')) {
      if (!options_.descend(windows::narrow(relative.substr(0, slash)))) return false;
      relative.remove_prefix(slash + 1);
    }
    return true;
  }

  void note(std::wstring_view relative) {
    std::string path = root_;
    if (path.back() != '\\') path.push_back('\\');
    path += windows::narrow(relative);
    // seen_ keeps each path once per batch, while pending_ keeps the order in which paths were
    // first seen.
    if (seen_.insert(path).second) pending_.push_back(std::move(path));
  }

  // Hands over the batch and clears pending_, seen_, overflow_ and the deadline. incomplete_ and
  // root_gone_ keep their last values.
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

  // With no stop event, the thread polls stopping_ every 50 ms instead. Either way it returns only
  // after the destructor has begun.
  void wait_for_stop() {
    if (stop_.get() == nullptr) {
      while (!stopping_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return;
    }
    WaitForSingleObject(stop_.get(), INFINITE);
  }

  const std::string root_;
  const std::wstring wide_root_;
  const WatchOptions options_;
  const WatchSink sink_;
  Handle stop_;
  Handle io_event_;
  Handle folder_;
  bool watching_ = false;
  std::optional<Identity> identity_;
  OVERLAPPED overlapped_{};
  std::vector<DWORD> buffer_;  // DWORD-aligned, as ReadDirectoryChangesW requires
  std::atomic<bool> stopping_{false};
  std::vector<std::string> pending_;
  std::unordered_set<std::string> seen_;
  std::optional<Clock::time_point> deadline_;
  bool overflow_ = false;
  bool incomplete_ = false;
  bool root_gone_ = false;
  std::thread thread_;  // last: starts after every other member exists
};

}  // namespace

// Watching begins during construction. Destroying the returned object stops the thread and waits
// for it to end.
std::unique_ptr<FolderWatcher> watch_folder(std::string root, WatchOptions options,
                                            WatchSink sink) {
  return std::make_unique<WindowsWatcher>(std::move(root), std::move(options), std::move(sink));
}

}  // namespace velinor::platform
