/*
 * Tests InputState, which yields workspaces from three sources: the first command-line argument at
 * startup, the paths of the latest drop, and a host dialog. Each source reaches files only through
 * the injected opener function. RecordingOpener and FakeHost stand in for that opener and for
 * native dialogs, so the tests can count every opening and every dialog. The startup path and the
 * drop list each have their own lock, and InputStateProbe damages only the drop lock to show that
 * the two fail apart. The file also tests same_path.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "velinor/input_state.h"

namespace velinor {

// Damages a lock the way an operation that ends abnormally while holding it would.
struct InputStateProbe {
  // The guard from lock() is still alive when the exception leaves the try block, so it is
  // released during stack unwinding. The later test shows that dropped paths then refuse to open
  // with drop_failed_text.
  static void damage(DamageableMutex& mutex) {
    try {
      const auto guard = mutex.lock();
      // Caught straight away so that the caller carries on as if the operation had simply ended.
      throw std::runtime_error("abnormal end");
    } catch (const std::runtime_error&) {
    }
  }
  // Damages the drop lock alone; the startup lock stays usable, which ADamagedLockRefusesOpening…
  // checks.
  static void damage_drops(InputState& state) { damage(state.dropped_mutex_); }
};

namespace {

// Records every opening; paths naming "missing" fail like FileService would.
struct RecordingOpener {
  // Guards opened, so the opener can be called from more than one thread.
  std::mutex mutex;
  std::vector<std::string> opened;

  // The lambda captures this, so the RecordingOpener must outlive every InputState that holds its
  // opener.
  WorkspaceOpener opener() {
    return [this](const std::string& path) -> expected<Workspace, std::string> {
      const std::lock_guard lock(mutex);
      opened.push_back(path);
      // Failed paths are recorded too, so tests can prove that a failure was not retried.
      if (path.find("missing") != std::string::npos) {
        return unexpected(std::string("O arquivo ou a pasta não foi encontrado."));
      }
      // The id is the count of openings so far, failed ones included, and the name is the path
      // itself. That is why the startup test sees the name "--help".
      return Workspace{opened.size(), path, "/" + path, std::nullopt, std::nullopt};
    };
  }
};

// Gives the same list on every call; index 0 plays the program name, as in argv.
ArgumentSource arguments(std::vector<std::string> list) {
  return [list] { return expected<std::vector<std::string>, std::string>(list); };
}

// The answer is returned as is: an empty optional means the dialog was cancelled, a path means one
// was chosen, and an error means the dialog failed. The default is cancelled.
struct FakeHost final : HostServices {
  int dialogs = 0;
  std::optional<DialogKind> last_kind;
  expected<std::optional<std::string>, std::string> answer = std::optional<std::string>();

  expected<std::optional<std::string>, std::string> choose_path(DialogKind kind, const std::string&) override {
    ++dialogs;
    last_kind = kind;
    return answer;
  }
  expected<void, std::string> print_document() override { return {}; }
  expected<void, std::string> close_window() override { return {}; }
  expected<void, std::string> open_uri(const std::string&) override { return {}; }
};

TEST(SamePath, ComparesComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Both separators match, empty and "." segments and a trailing slash are ignored, names are
  // case-sensitive and ".." is never resolved.
  const Case cases[] = {
      {"/home/ana/Guia", "/home/ana/Guia", true},
      {"C:\\Docs\\Guia", "C:/Docs/Guia", true},
      {"/home//ana/./Guia/", "/home/ana/Guia", true},
      {"\\home\\ana", "/home/ana", true},
      {"./a/b", "a/b", true},
      {"/home/ana/Guia", "/home/ana/guia", false},  // names compare exactly
      {"/home/ana", "home/ana", false},             // rooted versus relative
      {"/home/ana/../ana", "/home/ana", false},     // ".." is a name here, not a step up
      {"/home/ana/Guia", "/home/ana", false},
      {"", ".", true},
      {"/", "//", true},
  };
  // Each pair is checked in both orders, so same_path must be symmetric.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
    EXPECT_EQ(same_path(c.b, c.a), c.same);
  }
}

// Only the argument at index 1 counts. A second call returns success holding nothing, because the
// argument was used up.
TEST(StartupWorkspace, OpensTheFirstArgumentOnceAndIgnoresTheRest) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor", "--help", "/b.md"}));
  const auto first = state.startup_workspace();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->name, "--help");  // taken as a path, never as an option
  const auto second = state.startup_workspace();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(open.opened, std::vector<std::string>{"--help"});
}

// With no argument, each call succeeds holding nothing and the opener is never called.
TEST(StartupWorkspace, WithoutArgumentEveryCallGivesNothing) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  for (int i = 0; i < 2; ++i) {
    const auto result = state.startup_workspace();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
  }
  EXPECT_TRUE(open.opened.empty());
}

// The first call reports the failure and quotes the path. After that the argument counts as used,
// so the second call succeeds holding nothing and opened still has one entry.
TEST(StartupWorkspace, AFailedOpeningIsNotRetried) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor", "missing.md"}));
  const auto first = state.startup_workspace();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "Não foi possível abrir “missing.md”: O arquivo ou a pasta não foi encontrado.")
      << "the start names the path it could not open";
  const auto second = state.startup_workspace();
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(open.opened.size(), 1u);
}

// The argument source is not read by the constructor, only by the first startup_workspace, and it
// is read once in all.
TEST(StartupWorkspace, ReadsTheArgumentsAtCallTime) {
  RecordingOpener open;
  int reads = 0;
  InputState state(open.opener(), [&reads] {
    ++reads;
    return expected<std::vector<std::string>, std::string>(std::vector<std::string>{"v", "/a"});
  });
  EXPECT_EQ(reads, 0);
  (void)state.startup_workspace();
  (void)state.startup_workspace();
  EXPECT_EQ(reads, 1);
}

// The opener blocks on release_future, so the second call starts while the first opening is still
// running. It must return nothing, not start a second opening.
TEST(StartupWorkspace, TwoConcurrentCallsOpenTheArgumentOnce) {
  std::promise<void> entered;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  std::atomic<int> openings{0};
  InputState state(
      [&](const std::string& path) -> expected<Workspace, std::string> {
        ++openings;
        // std::promise::set_value throws std::future_error on a second call, so the opener running
        // twice would also fail here.
        entered.set_value();
        release_future.wait();
        return Workspace{1, path, path, std::nullopt, std::nullopt};
      },
      arguments({"velinor", "/a"}));
  auto first = std::async(std::launch::async, [&] { return state.startup_workspace(); });
  entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return state.startup_workspace(); });
  release.set_value();
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_TRUE(a->has_value());
  EXPECT_FALSE(b->has_value());
  EXPECT_EQ(openings.load(), 1);
}

// The opener's exception passes out of startup_workspace. Every later call then returns
// startup_failed_text, neither retrying nor returning nothing.
TEST(StartupWorkspace, AnOpeningThatEndsAbnormallyDamagesTheLock) {
  InputState state(
      [](const std::string&) -> expected<Workspace, std::string> {
        throw std::runtime_error("boom");
      },
      arguments({"velinor", "/a"}));
  EXPECT_THROW((void)state.startup_workspace(), std::runtime_error);
  const auto later = state.startup_workspace();
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error(), startup_failed_text);
}

TEST(DroppedPaths, EachPathOfTheLatestDropOpensOnce) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  // record_drop returns the page payload, a JSON array of the dropped paths in their order.
  const auto payload = state.record_drop({"/d/a.md", "/d/b.md", "/d/c"});
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(*payload, R"(["/d/a.md","/d/b.md","/d/c"])");

  EXPECT_TRUE(state.open_dropped_path("/d/a.md").has_value());
  const auto again = state.open_dropped_path("/d/a.md");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), not_dropped_text);
  EXPECT_TRUE(state.open_dropped_path("/d/b.md").has_value());

  // A new drop replaces the old one, even the paths that were never opened.
  ASSERT_TRUE(state.record_drop({"/e/x.md"}).has_value());
  // "/d/c" was never opened, yet the new drop discarded it.
  const auto stale = state.open_dropped_path("/d/c");
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), not_dropped_text);
  EXPECT_EQ(open.opened, (std::vector<std::string>{"/d/a.md", "/d/b.md"}));
}

TEST(DroppedPaths, MatchAcrossSeparatorsAndAreUsedUpEvenWhenOpeningFails) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  // The two spellings are one path, so they are stored as a single entry.
  ASSERT_TRUE(state.record_drop({"C:\\Docs\\missing.md", "C:/Docs/missing.md"}).has_value());
  const auto first = state.open_dropped_path("C:/Docs//./missing.md");
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "O arquivo ou a pasta não foi encontrado.");
  // Stored once however often it was dropped, so it is gone now.
  const auto second = state.open_dropped_path("C:\\Docs\\missing.md");
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), not_dropped_text);
  // The opener receives the first spelling that was dropped, not the spelling that was asked for.
  EXPECT_EQ(open.opened, std::vector<std::string>{"C:\\Docs\\missing.md"});
}

TEST(DroppedPaths, WhatOpensIsThePathTheDropReported) {
  // On Linux "\" can be part of a name: the page's "/d/a/b.md" selects the dropped
  // "/d/a\b.md", and that file, not /d/a/b.md, is opened.
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  ASSERT_TRUE(state.record_drop({"/d/a\\b.md"}).has_value());
  EXPECT_TRUE(state.open_dropped_path("/d/a/b.md").has_value());
  EXPECT_EQ(open.opened, std::vector<std::string>{"/d/a\\b.md"});
}

// Refused with not_dropped_text before the opener is ever called.
TEST(DroppedPaths, APathNeverDroppedIsRefusedWithoutOpening) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  const auto result = state.open_dropped_path("/etc");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), not_dropped_text);
  EXPECT_TRUE(open.opened.empty());
}

TEST(DroppedPaths, ANameThatIsNotUtf8IsRecordedButNotAnnounced) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  // With an ill-formed byte in one name, record_drop gives no payload, but the valid path was
  // still stored and opens.
  EXPECT_FALSE(state.record_drop({"/d/ok.md", "/d/n\xe9o.md"}).has_value());
  EXPECT_TRUE(state.open_dropped_path("/d/ok.md").has_value());
}

TEST(DroppedPaths, ADamagedLockRefusesOpeningButTheDropIsStillAnnounced) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  ASSERT_TRUE(state.record_drop({"/d/a.md"}).has_value());
  InputStateProbe::damage_drops(state);
  // Recording still works and returns a payload on the damaged lock; only opening fails.
  EXPECT_TRUE(state.record_drop({"/d/b.md"}).has_value());
  for (const char* path : {"/d/a.md", "/d/b.md"}) {
    const auto result = state.open_dropped_path(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), drop_failed_text);
  }
  // The startup part has its own lock and still works.
  EXPECT_TRUE(state.startup_workspace().has_value());
  EXPECT_TRUE(open.opened.empty());
}

TEST(ChooseWorkspace, AnUnknownKindIsRefusedBeforeAnyDialog) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  FakeHost host;
  // Only the exact lowercase kinds are accepted; "File" fails on case alone.
  for (const char* kind : {"", "File", "drive"}) {
    const auto result = state.choose_workspace(kind, host);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), invalid_kind_text);
  }
  EXPECT_EQ(host.dialogs, 0);
}

TEST(ChooseWorkspace, OpensTheChosenPathOrNothingWhenCancelled) {
  RecordingOpener open;
  InputState state(open.opener(), arguments({"velinor"}));
  FakeHost host;

  const auto cancelled = state.choose_workspace("folder", host);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->has_value());
  EXPECT_EQ(host.last_kind, DialogKind::folder);
  EXPECT_TRUE(open.opened.empty());

  host.answer = std::optional<std::string>("/docs/guia.md");
  const auto chosen = state.choose_workspace("file", host);
  ASSERT_TRUE(chosen.has_value() && chosen->has_value());
  EXPECT_EQ(host.last_kind, DialogKind::file);
  EXPECT_EQ(open.opened, std::vector<std::string>{"/docs/guia.md"});

  // The dialog's error passes through unchanged, and nothing is opened, so opened keeps its one
  // entry.
  host.answer = unexpected(std::string("O caminho selecionado não é local."));
  const auto remote = state.choose_workspace("file", host);
  ASSERT_FALSE(remote.has_value());
  EXPECT_EQ(remote.error(), "O caminho selecionado não é local.");
  EXPECT_EQ(open.opened.size(), 1u);
}

}  // namespace
}  // namespace velinor
