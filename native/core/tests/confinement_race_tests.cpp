// Confinement while the folder changes under the program: a folder inside the workspace is
// exchanged for a link to an outside folder, over and over, while each file command runs.
// Whatever the timing, nothing outside may be read, listed, searched or written.
//
// VELINOR_RACE_TRIES sets the tries per command (a few hundred by default, so the suite takes
// seconds); bench/confinement/run.sh runs thousands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "file_test_support.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace velinor {
namespace {

using testing::TempTree;

constexpr std::string_view outside_marker = "SEGREDO-DE-FORA";

int tries() {
  if (const char* text = std::getenv("VELINOR_RACE_TRIES"); text != nullptr && *text != '\0')
    return std::max(1, std::atoi(text));
  return 300;
}

/// Every regular file below `folder` with its bytes, links not followed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

/// Exchanges two names of one folder as fast as it can until it goes.
class Exchanger {
 public:
  Exchanger(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
        if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0)
          ++swaps_;
      }
    });
  }
  Exchanger(const Exchanger&) = delete;
  Exchanger& operator=(const Exchanger&) = delete;
  ~Exchanger() { stop(); }

  /// Stops and leaves the real folder under its own name again.
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    struct stat info {};
    if (::lstat(a_.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      (void)::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
  }
  [[nodiscard]] long swaps() const { return swaps_.load(); }

 private:
  std::string a_;
  std::string b_;
  std::atomic<bool> stop_{false};
  std::atomic<long> swaps_{0};
  std::thread thread_;
};

class ConfinementRaceTest : public ::testing::Test {
 protected:
  ConfinementRaceTest() {
    // The same bytes inside and outside, so that a save led outside would pass the revision.
    tree.file("ws/race/doc.md", original);
    tree.file("ws/race/leia.md", "dentro");
    tree.file("ws/race/img.png", "dentro");
    tree.file("ws/race/d1.md", "agulha dentro");
    tree.file("ws/race/d2.md", "agulha dentro");
    outside.file("doc.md", original);
    outside.file("leia.md", outside_marker);
    outside.file("img.png", outside_marker);
    outside.file("fora-somente.md", "agulha " + std::string(outside_marker));
    outside.file("d1.md", "agulha " + std::string(outside_marker));
    outside.file("d2.md", "agulha " + std::string(outside_marker));
    tree.link("ws/race_link", outside.root());
    auto workspace = service.open_workspace(tree.path("ws"));
    EXPECT_TRUE(workspace.has_value()) << workspace.error();
    id = workspace->id;
    EXPECT_TRUE(service.activate_workspace(id).has_value());
    before = snapshot(outside.root());
  }

  void expect_outside_untouched() {
    EXPECT_EQ(snapshot(outside.root()), before) << "the outside folder changed";
  }

  const std::string original = "# Documento\n\ntexto original\n";
  TempTree tree;
  TempTree outside;
  platform::PosixFileSystem file_system;
  FileService service{file_system};
  std::uint64_t id = 0;
  std::map<std::string, std::string> before;
};

TEST_F(ConfinementRaceTest, ReadsListingsAndSearchesNeverReachTheOutsideFolder) {
  const int count = tries();
  int outside_reads = 0;
  int outside_images = 0;
  int outside_listings = 0;
  int outside_searches = 0;
  {
    Exchanger exchanger(tree.path("ws/race"), tree.path("ws/race_link"));
    for (int i = 0; i < count; ++i) {
      if (auto read = service.read_document(id, "race/leia.md");
          read && read->content.find(outside_marker) != std::string::npos)
        ++outside_reads;
      if (auto image = service.read_image(id, "race/img.png");
          image && image->find(outside_marker) != std::string::npos)
        ++outside_images;
      if (auto listed = service.list_directory(id, "race", 0)) {
        for (const auto& entry : listed->entries)
          if (entry.name == "fora-somente.md") ++outside_listings;
      }
      if (i % 4 == 0) {
        if (auto found = service.search_workspace(id, "agulha", 0)) {
          for (const auto& result : found->results)
            for (const auto& snippet : result.snippets)
              if (snippet.text.find(outside_marker) != std::string::npos) ++outside_searches;
        }
      }
    }
    EXPECT_GT(exchanger.swaps(), 0);
    std::printf("%d tries, %ld exchanges: %d reads, %d images, %d listings, %d search snippets "
                "from outside\n",
                count, exchanger.swaps(), outside_reads, outside_images, outside_listings,
                outside_searches);
  }
  EXPECT_EQ(outside_reads, 0);
  EXPECT_EQ(outside_images, 0);
  EXPECT_EQ(outside_listings, 0);
  EXPECT_EQ(outside_searches, 0);
  expect_outside_untouched();
}

TEST_F(ConfinementRaceTest, SavesNeverWriteOutsideAndAnOkAnswerIsTheTruth) {
  const int count = tries();
  // Drafts alternate between a changed text and the original one, so that every other save
  // expects the revision the outside document has; "ok" answers move the revision on.
  std::string revision = service.read_document(id, "race/doc.md")->revision;
  const std::string changed = "# Documento\n\nrascunho do editor\n";
  std::string saved = original;
  int oks = 0;
  {
    Exchanger exchanger(tree.path("ws/race"), tree.path("ws/race_link"));
    for (int i = 0; i < count; ++i) {
      const std::string& draft = saved == original ? changed : original;
      auto answer = service.save_document(id, "race/doc.md", draft, revision);
      if (!answer) continue;
      ++oks;
      revision = answer->revision;
      saved = draft;
    }
    std::printf("%d saves, %ld exchanges, %d answered ok\n", count, exchanger.swaps(), oks);
  }
  expect_outside_untouched();
  std::ifstream in(tree.path("ws/race/doc.md"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved)
      << "the last save answered ok (" << oks << " in all) is what the document holds";
  for (const auto& entry : std::filesystem::directory_iterator(tree.path("ws/race")))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velinor-"))
        << "a helper file stayed: " << entry.path();
}

}  // namespace
}  // namespace velinor
