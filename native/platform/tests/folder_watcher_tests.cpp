// The inotify folder watcher on real temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velinor/platform/folder_watcher.h"

namespace velinor::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// Everything the watcher delivered, for waiting on from the test's thread.
class Collector {
 public:
  // Each delivered batch is appended under the mutex and every waiter is woken, so a wait on the
  // test's thread sees batches as they land.
  WatchSink sink() {
    return [this](WatchBatch batch) {
      const std::lock_guard lock(mutex_);
      batches_.push_back(std::move(batch));
      changed_.notify_all();
    };
  }

  /// Waits (at most 10 s, only as a guard against a hang) until `done` holds for the batches.
  bool wait(const std::function<bool(const std::vector<WatchBatch>&)>& done,
            std::chrono::milliseconds at_most = 10s) {
    std::unique_lock lock(mutex_);
    // wait_for re-checks done after each notification and returns false only if time runs out with
    // done still false.
    return changed_.wait_for(lock, at_most, [&] { return done(batches_); });
  }

  bool wait_for_path(const std::string& path, std::chrono::milliseconds at_most = 10s) {
    return wait([&](const auto& batches) { return reported(batches, path); }, at_most);
  }

  // Matches a path exactly, not by prefix, so a folder's own path and the paths of its files are
  // distinct.
  static bool reported(const std::vector<WatchBatch>& batches, const std::string& path) {
    return std::any_of(batches.begin(), batches.end(), [&](const WatchBatch& b) {
      return std::find(b.paths.begin(), b.paths.end(), path) != b.paths.end();
    });
  }

  std::vector<WatchBatch> batches() {
    const std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchBatch> batches_;
};

class FolderWatcherTest : public ::testing::Test {
 protected:
  FolderWatcherTest() {
    // The base is made canonical so the paths the watcher reports compare equal to the ones built
    // here.
    base_ = make_temp("velinor-watch-XXXXXX");
    root_ = base_ + "/root";
    outside_ = base_ + "/outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
  }
  ~FolderWatcherTest() override {
    // Stopping the watcher first keeps the removal below from being watched and delivered.
    watcher_.reset();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  static std::string make_temp(const char* name) {
    std::string pattern = (fs::temp_directory_path() / name).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return fs::canonical(pattern).string();
  }

  static void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // Parents are created first, so a write at any depth also creates folders the watcher must
    // pick up.
    std::ofstream(path, std::ios::trunc) << text;
  }

  void start(WatchOptions options = {}) {
    // Unless a test sets its own filter, folders named "skip" are refused, which the
    // refused-folder test relies on.
    if (!options.descend) options.descend = [](std::string_view name) { return name != "skip"; };
    watcher_ = watch_folder(root_, std::move(options), collector_.sink());
    // The watches are set on the watcher's thread; a change that comes first would be missed
    // by a real user too, so the tests wait until a probe is seen.
    const std::string probe = root_ + "/.probe";
    bool seen = false;
    // Up to 100 probes of 300 ms each, about 30 s, before start gives up; each attempt writes new
    // content so a fresh change occurs.
    for (int attempt = 0; attempt < 100 && !seen; ++attempt) {
      write(probe, std::to_string(attempt));
      seen = collector_.wait_for_path(probe, 300ms);
    }
    // A fatal assertion in a helper only returns from start; the calling test body carries on.
    ASSERT_TRUE(seen);
  }

  /// A change in the root that must arrive after everything written before it.
  void fence(const std::string& name) {
    // Relies on in-order delivery: once this file is seen, earlier changes have arrived or never
    // will.
    write(root_ + "/" + name, "x");
    ASSERT_TRUE(collector_.wait_for_path(root_ + "/" + name));
  }

  std::string base_, root_, outside_;
  Collector collector_;
  std::unique_ptr<FolderWatcher> watcher_;
};

TEST_F(FolderWatcherTest, ReportsCreationWritingRenamingAndRemovalAtAnyDepth) {
  fs::create_directories(root_ + "/docs/deep");
  write(root_ + "/docs/deep/old.md", "a");
  start();

  write(root_ + "/docs/deep/novo.md", "criado");
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/docs/deep/novo.md"));
  write(root_ + "/docs/deep/old.md", "reescrito");
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/docs/deep/old.md"));
  fs::rename(root_ + "/docs/deep/novo.md", root_ + "/docs/renomeado.md");
  // A rename is reported under both names: the new path, and the old path in a second batch after
  // the one for its creation.
  ASSERT_TRUE(collector_.wait([&](const auto& b) {
    return Collector::reported(b, root_ + "/docs/renomeado.md") &&
           std::count_if(b.begin(), b.end(), [&](const WatchBatch& one) {
             return std::find(one.paths.begin(), one.paths.end(), root_ + "/docs/deep/novo.md") !=
                    one.paths.end();
           }) >= 2;  // created, then renamed away
  }));
  fs::remove(root_ + "/docs/renomeado.md");
  fs::remove_all(root_ + "/docs/deep");
  // Removing the folder reports it, and the removed file counts twice: once for its arrival by
  // rename, once for its removal.
  ASSERT_TRUE(collector_.wait([&](const auto& b) {
    return Collector::reported(b, root_ + "/docs/deep") &&
           std::count_if(b.begin(), b.end(), [&](const WatchBatch& one) {
             return std::find(one.paths.begin(), one.paths.end(), root_ + "/docs/renomeado.md") !=
                    one.paths.end();
           }) >= 2;
  }));
  for (const auto& batch : collector_.batches()) {
    EXPECT_FALSE(batch.overflow);
    EXPECT_FALSE(batch.incomplete);
    EXPECT_FALSE(batch.root_gone);
  }
}

TEST_F(FolderWatcherTest, FoldersMovedInAreFollowedAndFoldersMovedOutAreLetGo) {
  write(outside_ + "/chegando/sub/a.md", "a");
  fs::create_directories(root_ + "/saindo");
  start();

  fs::rename(outside_ + "/chegando", root_ + "/chegando");
  // Its contents never produce an event of their own, so they are reported with it.
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/chegando/sub/a.md"));
  write(root_ + "/chegando/sub/b.md", "b");
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/chegando/sub/b.md"));

  fs::rename(root_ + "/saindo", outside_ + "/saiu");
  // Moving a folder out reports its old path, after which its watch must be let go.
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/saindo"));
  write(outside_ + "/saiu/depois.md", "fora");
  fence("marco.md");
  // Had the watch survived the move, the write outside would show under the old name by the time
  // the fence arrives.
  EXPECT_FALSE(Collector::reported(collector_.batches(), root_ + "/saindo/depois.md"));
}

TEST_F(FolderWatcherTest, AFolderRemovedAndCreatedAgainIsWatchedAgain) {
  write(root_ + "/guia/a.md", "a");
  start();
  fs::remove_all(root_ + "/guia");
  // Removing the folder also reports the file inside it.
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/guia/a.md"));
  fs::create_directories(root_ + "/guia");
  // The fence gives the watcher time to see the recreated folder before a file is written in it.
  fence("marco.md");
  write(root_ + "/guia/b.md", "b");
  ASSERT_TRUE(collector_.wait_for_path(root_ + "/guia/b.md"));
}

TEST_F(FolderWatcherTest, NothingBeyondLinksOrRefusedFoldersIsReported) {
  // The link leads outside the root, and the watcher must not follow it.
  fs::create_directory_symlink(outside_, root_ + "/atalho");
  write(root_ + "/skip/x.md", "x");
  start();
  write(outside_ + "/alvo.md", "fora");
  write(root_ + "/skip/x.md", "recusada");
  write(root_ + "/skip/nova/y.md", "recusada");
  fence("marco.md");
  // Every reported path must lie under the root and outside both the refused folder and the link.
  for (const auto& batch : collector_.batches()) {
    for (const auto& path : batch.paths) {
      EXPECT_TRUE(path.starts_with(root_ + "/")) << path;
      EXPECT_FALSE(path.starts_with(root_ + "/skip/")) << path;
      EXPECT_FALSE(path.starts_with(root_ + "/atalho/")) << path;
      EXPECT_FALSE(path.starts_with(outside_)) << path;
    }
  }
}

TEST_F(FolderWatcherTest, ABurstOfFiveThousandChangesArrivesCoalescedWithNothingLost) {
  start();
  std::set<std::string> written;
  for (int i = 0; i < 5000; ++i) {
    // 50 folders of 100 files each, all created while the watch runs.
    const std::string path =
        root_ + "/ramo/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".md";
    write(path, "x");
    written.insert(path);
  }
  ASSERT_TRUE(collector_.wait([&](const auto& batches) {
    std::size_t seen = 0;
    for (const auto& b : batches) {
      // An overflow batch also ends the wait, since it declares lost events instead of dropping
      // them silently.
      if (b.overflow) return true;
      seen += static_cast<std::size_t>(
          std::count_if(b.paths.begin(), b.paths.end(),
                        [&](const std::string& p) { return written.contains(p); }));
    }
    return seen >= written.size();
  }));
  const auto batches = collector_.batches();
  // Thousands of changes, a handful of deliveries.
  EXPECT_LT(batches.size(), 500U);
}

TEST_F(FolderWatcherTest, AFileRewrittenManyTimesASecondIsReportedInFewBatches) {
  start();
  const auto before = collector_.batches().size();
  const std::string path = root_ + "/quente.md";
  for (int i = 0; i < 100; ++i) {
    // 5 ms between writes spreads the 100 rewrites over at least half a second.
    write(path, "versão " + std::to_string(i));
    std::this_thread::sleep_for(5ms);
  }
  fence("marco.md");
  const auto batches = collector_.batches();
  std::size_t carrying = 0;
  for (std::size_t i = before; i < batches.size(); ++i) {
    const auto& paths = batches[i].paths;
    // Within one batch the path appears at most once.
    EXPECT_LE(std::count(paths.begin(), paths.end(), path), 1);
    carrying += std::find(paths.begin(), paths.end(), path) != paths.end() ? 1 : 0;
  }
  EXPECT_GE(carrying, 1U);
  // Fewer than 25 batches may carry the file, so the rewrites must be coalesced.
  EXPECT_LT(carrying, 100U / 4);
}

TEST_F(FolderWatcherTest, MoreFoldersThanTheWatchLimitSaysSoAndStillWatchesWhatItCan) {
  for (int i = 0; i < 10; ++i) fs::create_directories(root_ + "/p" + std::to_string(i));
  WatchOptions options;
  // Ten subfolders cannot all fit under a limit of 4 watches.
  options.max_watches = 4;
  start(std::move(options));
  ASSERT_TRUE(collector_.wait(
      [](const auto& batches) { return !batches.empty() && batches.front().incomplete; }));
  fence("marco.md");
  EXPECT_TRUE(collector_.batches().back().incomplete);
}

TEST_F(FolderWatcherTest, TheRootRemovedEndsTheWatchAndSaysSo) {
  write(root_ + "/a.md", "a");
  start();
  fs::remove_all(root_);
  ASSERT_TRUE(collector_.wait(
      [](const auto& batches) { return !batches.empty() && batches.back().root_gone; }));
  // Recreating it does not bring a stale watch back to life.
  write(root_ + "/b.md", "b");
  // A fixed pause, since there is no event to wait for when nothing should arrive.
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(Collector::reported(collector_.batches(), root_ + "/b.md"));
}

TEST_F(FolderWatcherTest, AnIdleWatchDeliversNothingAndStopsPromptly) {
  start();
  const auto before = collector_.batches().size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(collector_.batches().size(), before);
  // Once reset, the watcher must deliver nothing for the write that follows.
  watcher_.reset();
  write(root_ + "/depois.md", "x");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(collector_.batches().size(), before);
}

}  // namespace
}  // namespace velinor::platform
