#pragma once
// Watching a folder tree for changes made by other programs. The watcher reports raw native
// paths in batches from a thread of its own; what of it reaches the page is the core's
// business (confinement, exclusions, relative form).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velinor::platform {

/// One coalesced batch of changes.
struct WatchBatch {
  /// Absolute native paths that were created, written, removed or renamed (both names of a
  /// rename), each once, in the order first seen.
  std::vector<std::string> paths;
  /// Some changes were lost (the kernel's queue overflowed): the caller must look again at
  /// everything it shows.
  bool overflow = false;
  /// Not every folder of the tree could be watched (the watch limit was reached, or watching
  /// is not possible at all); changes in the unwatched folders go unseen. Reported once per
  /// batch for as long as it holds.
  bool incomplete = false;
  /// The watched root itself was removed or moved away; nothing more will be reported.
  bool root_gone = false;
};

struct WatchOptions {
  /// Changes are collected for this long after the first one before a batch is delivered.
  std::chrono::milliseconds coalesce{200};
  /// Most folders watched at once; the system's own limit may be reached earlier.
  std::size_t max_watches = 16384;
  /// Whether a subfolder with this name is watched (and everything below it). Called on the
  /// watcher's thread.
  std::function<bool(std::string_view name)> descend;
};

/// Stops watching and joins its thread when destroyed; no batch is delivered after that.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
};

using WatchSink = std::function<void(WatchBatch)>;

/// Watches `root` (an existing folder, canonical) and every folder below it that `descend`
/// accepts, without following links. Batches go to `sink` on the watcher's thread. Never
/// fails: when the system refuses to watch at all, the first batch says `incomplete`.
[[nodiscard]] std::unique_ptr<FolderWatcher> watch_folder(std::string root, WatchOptions options,
                                                          WatchSink sink);

}  // namespace velinor::platform
