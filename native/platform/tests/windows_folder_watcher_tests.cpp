// The Windows folder watcher on a real folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "velinor/platform/folder_watcher.h"
#include "velinor/testing/windows_temp_tree.h"

namespace velinor::platform {
namespace {

using testing::WindowsTempTree;

/// Collects what the watcher reports and waits, without a deadline of its own, for a path.
class Collector {
 public:
  // The watcher calls this callback with each batch. Paths are appended under the mutex, root_gone
  // stays true once set, and every waiter is woken to recheck.
  WatchSink sink() {
    return [this](WatchBatch batch) {
      const std::lock_guard lock(mutex_);
      for (auto& path : batch.paths) paths_.push_back(std::move(path));
      root_gone_ = root_gone_ || batch.root_gone;
      changed_.notify_all();
    };
  }
  /// True once `path` was reported (gives up after a minute, which only a fault takes).
  bool saw(const std::string& path) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a path already reported returns at once.
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
      return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    });
  }
  bool saw_root_gone() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return root_gone_; });
  }
  // Does not wait: it is meant for after a later write has been seen with saw.
  bool reported(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> paths_;
  bool root_gone_ = false;
};

// A 20 ms coalescing window keeps batches quick. descend decides which subfolders are followed,
// and when empty it is left as WatchOptions has it.
WatchOptions quick(std::function<bool(std::string_view)> descend = {}) {
  WatchOptions options;
  options.coalesce = std::chrono::milliseconds(20);
  options.descend = std::move(descend);
  return options;
}

TEST(WindowsFolderWatcher, ReportsChangesAtTheTopAndInFoldersMadeAfterTheStart) {
  WindowsTempTree tree;
  Collector collector;
  // Every subfolder is followed except one named node_modules.
  const auto watcher = watch_folder(tree.canonical(), quick([](std::string_view name) {
                                      return name != "node_modules";
                                    }),
                                    collector.sink());
  tree.write("a.md", "x");
  EXPECT_TRUE(collector.saw(tree.canonical("a.md")));
  tree.folder("nova");
  EXPECT_TRUE(collector.saw(tree.canonical("nova")));
  tree.write("nova\\b.md", "y");
  EXPECT_TRUE(collector.saw(tree.canonical("nova\\b.md")));
  tree.folder("node_modules");
  tree.write("node_modules\\c.md", "z");
  tree.write("d.md", "w");
  EXPECT_TRUE(collector.saw(tree.canonical("d.md")));
  // d.md was written last, so once it is seen, node_modules itself shows up as a change at the
  // top. Because descend refused that folder, the file inside it is not reported.
  EXPECT_TRUE(collector.reported(tree.canonical("node_modules")));
  EXPECT_FALSE(collector.reported(tree.canonical("node_modules\\c.md")));
}

TEST(WindowsFolderWatcher, ReportsChangesInFoldersThatExistedBeforeTheStart) {
  if (testing::running_under_wine())
    GTEST_SKIP() << "Wine's ReadDirectoryChangesW does not watch subfolders that existed before "
                    "the call; only real Windows shows this";
  WindowsTempTree tree;
  tree.folder("antiga");
  Collector collector;
  const auto watcher = watch_folder(tree.canonical(), quick(), collector.sink());
  tree.write("antiga\\a.md", "x");
  EXPECT_TRUE(collector.saw(tree.canonical("antiga\\a.md")));
}

TEST(WindowsFolderWatcher, TellsWhenTheRootIsGone) {
  WindowsTempTree tree;
  tree.folder("raiz");
  Collector collector;
  const auto watcher = watch_folder(tree.canonical("raiz"), quick(), collector.sink());
  // Renaming the watched folder away must be reported as root_gone.
  ASSERT_TRUE(MoveFileExW(tree.path("raiz").c_str(), tree.path("movida").c_str(), 0));
  EXPECT_TRUE(collector.saw_root_gone());
}

}  // namespace
}  // namespace velinor::platform
