// What of the platform watcher's reports reaches the page, and the watch following the
// activations of FileService, on real temporary folders.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "file_test_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"
#include "velinor/workspace_watch.h"

namespace velinor {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The expected list keeps only paths strictly inside the root, relative to it and in batch order.
// It drops the root itself, the sibling "/dados/docs-old", anything under or naming .git,
// Node_Modules or a target folder at any depth, and the save helper file. The ".github" entry
// shows that a leading dot alone does not exclude a path.
TEST(WorkspaceWatchPayload, KeepsOnlyWhatTheTreeAndTheViewCanShow) {
  const std::string root = "/dados/docs";
  platform::WatchBatch batch;
  batch.paths = {"/dados/docs/guia.md",
                 "/dados/docs/sub/nota.md",
                 "/dados/docs/sub",
                 "/dados/docs-old/fora.md",         // beside the root, not inside it
                 "/dados/outra.md",                 // outside
                 "/dados/docs",                     // the root itself
                 "/dados/docs/.git/index",          // inside a folder the listing leaves out
                 "/dados/docs/Node_Modules",        // such a folder itself
                 "/dados/docs/a/target/x.md",       // at any depth
                 "/dados/docs/.velinor-save-1a2b",  // the save's own helper file
                 "/dados/docs/.github/ci.md"};      // other dot folders are listed
  // A parsed json object keeps its keys sorted, so this dump checks content only; the key order is
  // checked on the raw text further down.
  const json payload = json::parse(WorkspaceWatch::payload_for(7, root, batch));
  EXPECT_EQ(payload.dump(),
            R"({"complete":true,"paths":["guia.md","sub/nota.md","sub",".github/ci.md"],)"
            R"("rescan":false,"warning":null,"workspaceId":7})");
  // Keys in the order the page reads them.
  const std::string text = WorkspaceWatch::payload_for(7, root, batch);
  // workspaceId must come first and paths second in the text payload_for writes, even though the
  // parsed comparison above sorts the keys alphabetically.
  EXPECT_TRUE(text.starts_with(R"({"workspaceId":7,"paths":[)")) << text;
}

TEST(WorkspaceWatchPayload, FlagsAndLimits) {
  const std::string root = "/r";
  platform::WatchBatch many;
  // The loop runs for i from 0 through the limit inclusive, so it adds limit + 1 paths. With a
  // limit of 3 it would add f0 to f3, four paths.
  for (int i = 0; i <= static_cast<int>(watch_batch_path_limit); ++i)
    many.paths.push_back("/r/f" + std::to_string(i) + ".md");
  platform::WatchBatch exactly_limit = many;
  // Removing the last path leaves exactly watch_batch_path_limit entries, the largest batch still
  // reported path by path.
  exactly_limit.paths.pop_back();
  platform::WatchBatch overflow;
  overflow.paths = {"/r/a.md"};
  overflow.overflow = true;
  platform::WatchBatch incomplete;
  incomplete.incomplete = true;
  platform::WatchBatch gone;
  gone.paths = {"/r/a.md"};
  gone.root_gone = true;
  platform::WatchBatch only_noise;
  only_noise.paths = {"/r/.git/HEAD", "/fora.md"};

  // Each case names the batch, the expected path count and flags, and the start of the warning
  // text. Past the limit or on overflow, the listed paths are dropped and rescan is asked instead.
  // A lost root also asks for rescan but marks the batch incomplete. Reaching the watch limit
  // marks the batch incomplete without rescan.
  struct Case {
    const char* name;
    // The reference binds to the batches declared above, which outlive the loop.
    const platform::WatchBatch& batch;
    std::size_t paths;
    bool rescan;
    bool complete;
    const char* warning_start;  // nullptr: warning null
  } cases[] = {
      {"one past the limit", many, 0, true, true, nullptr},
      {"exactly the limit", exactly_limit, watch_batch_path_limit, false, true, nullptr},
      {"kernel queue overflow", overflow, 0, true, true, nullptr},
      {"watch limit reached", incomplete, 0, false, false, "Não é possível acompanhar"},
      {"root removed", gone, 0, true, false, "A pasta aberta foi removida ou movida."},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure message reported inside this iteration.
    SCOPED_TRACE(c.name);
    const json payload = json::parse(WorkspaceWatch::payload_for(1, root, c.batch));
    EXPECT_EQ(payload["paths"].size(), c.paths);
    EXPECT_EQ(payload["rescan"], c.rescan);
    EXPECT_EQ(payload["complete"], c.complete);
    if (c.warning_start == nullptr) {
      EXPECT_TRUE(payload["warning"].is_null());
    } else {
      EXPECT_TRUE(payload["warning"].get<std::string>().starts_with(c.warning_start));
    }
  }
  // A batch whose every path is filtered out gives an empty string, not a payload with an empty
  // list. An empty batch gives the same.
  EXPECT_EQ(WorkspaceWatch::payload_for(1, root, only_noise), "");
  EXPECT_EQ(WorkspaceWatch::payload_for(1, root, platform::WatchBatch{}), "");
}

// Collects the payloads delivered on the watcher's thread, parsed, under one mutex. The condition
// variable wakes a waiting test thread after each append.
class Events {
 public:
  WorkspaceWatch::EventSink sink() {
    // The sink captures `this`, so Events must outlive every call of it. The test declares it
    // before the watch for that reason.
    return [this](const std::string& payload) {
      const std::lock_guard lock(mutex_);
      events_.push_back(json::parse(payload));
      changed_.notify_all();
    };
  }
  bool wait_for(std::uint64_t id, const std::string& path) {
    std::unique_lock lock(mutex_);
    // Rechecks `has` under the lock on each notification and gives up after 10 s, returning false.
    return changed_.wait_for(lock, 10s, [&] { return has(id, path); });
  }
  // Takes no lock of its own, so wait_for can call it while already holding mutex_.
  bool has(std::uint64_t id, const std::string& path) {
    for (const auto& e : events_)
      if (e["workspaceId"] == id)
        for (const auto& p : e["paths"])
          if (p == path) return true;
    return false;
  }
  // Returns a copy taken under the lock, so the caller can iterate while the watcher keeps
  // appending.
  std::vector<json> all() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> events_;
};

TEST(WorkspaceWatchFollowing, OnlyTheActiveWorkspaceIsWatchedAndActivationMovesTheWatch) {
  testing::TempTree first, second;
  first.file("a.md", "a");
  second.file("b.md", "b");
  platform::PosixFileSystem file_system;
  FileService files(file_system);
  Events events;
  WorkspaceWatch watch(events.sink());
  // Every activation in FileService is forwarded to follow, so the watch moves to whichever
  // workspace was activated last.
  files.set_activation_observer(
      [&watch](std::uint64_t id, const std::string& root) { watch.follow(id, root); });

  const auto one = files.open_workspace(first.root());
  ASSERT_TRUE(one);
  ASSERT_TRUE(files.activate_workspace(one->id));
  // The watches are set on the watcher's thread; keep writing until the first is seen.
  for (int i = 0; i < 50 && !events.has(one->id, "docs/x.md"); ++i) {
    first.file("docs/x.md", std::to_string(i));
    std::this_thread::sleep_for(50ms);
  }
  // Waits a further 10 s for the event after the write loop ends.
  ASSERT_TRUE(events.wait_for(one->id, "docs/x.md"));

  const auto two = files.open_workspace(second.root());
  ASSERT_TRUE(two);
  ASSERT_TRUE(files.activate_workspace(two->id));
  for (int i = 0; i < 50 && !events.has(two->id, "novo.md"); ++i) {
    // The writes into the first folder after the switch are the negative check. If its watch were
    // still live, "antigo.md" would appear in some payload.
    first.file("antigo.md", std::to_string(i));
    second.file("novo.md", std::to_string(i));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(events.wait_for(two->id, "novo.md"));
  // Scans every event received, of either workspace, for the path that must never be reported.
  for (const auto& event : events.all()) {
    for (const auto& path : event["paths"]) EXPECT_NE(path, "antigo.md") << event.dump();
  }
}

}  // namespace
}  // namespace velinor
