// DraftStore on real temporary folders: drafts written whole after a quiet time or at once,
// found again by the next run, removed when discarded, and every damaged file ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "file_test_support.h"
#include "velinor/draft_store.h"
#include "velinor/platform/file_system.h"

namespace velinor {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

/// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Drafts : public ::testing::Test {
 protected:
  TempTree tree;
  std::unique_ptr<platform::FileSystem> file_system = platform::system_file_system();
  std::string folder = tree.folder("drafts");
  std::string document = tree.file("docs/guia.md", "# Guia\n");

  /// A store as the next run of the program makes it: it only finds what is on disk.
  [[nodiscard]] std::optional<RecoveredDraft> found_by_next_run(const std::string& path) {
    DraftStore next(*file_system, folder, 1h);
    return next.find(path);
  }
};

TEST_F(Drafts, ADraftReachesTheDiskOnceQuietAndTheNextRunFindsIt) {
  DraftStore store(*file_system, folder, 20ms);
  store.keep(document, "r1", "# Guia\n\nrascunho ação\n");
  // At once from memory, whatever the disk has yet.
  ASSERT_TRUE(store.find(document).has_value());
  EXPECT_EQ(store.find(document)->content, "# Guia\n\nrascunho ação\n");

  // Written by the store's own thread (a temporary file first, then renamed into place): wait
  // for it as long as a loaded machine needs.
  const auto written = [&] {
    const auto names = names_in(folder);
    return names.size() == 1 && names[0].ends_with(".json");
  };
  for (int i = 0; i < 3000 && !written(); ++i) std::this_thread::sleep_for(10ms);
  const auto names = names_in(folder);
  ASSERT_EQ(names.size(), 1U);
  // Named by a hash of the document's path: 64 hexadecimal digits, nothing of the name.
  EXPECT_EQ(names[0].size(), 64U + 5U);
  EXPECT_TRUE(names[0].ends_with(".json"));
  EXPECT_EQ(names[0].find("guia"), std::string::npos);
  const auto again = found_by_next_run(document);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->revision, "r1");
  EXPECT_EQ(again->content, "# Guia\n\nrascunho ação\n");
  EXPECT_FALSE(found_by_next_run(tree.file("docs/outro.md")).has_value());
}

TEST_F(Drafts, WritePendingWritesEveryDraftAtOnceAndTheLatestWins) {
  const std::string other = tree.file("docs/n\xE3o-utf8.md");
  {
    DraftStore store(*file_system, folder, 1h);
    store.keep(document, "r1", "primeiro");
    store.keep(document, "r2", "segundo");
    store.keep(other, "r9", "outro");
    store.write_pending();
    EXPECT_EQ(names_in(folder).size(), 2U);  // no temporary file left behind
  }
  EXPECT_EQ(found_by_next_run(document)->content, "segundo");
  EXPECT_EQ(found_by_next_run(document)->revision, "r2");
  EXPECT_EQ(found_by_next_run(other)->content, "outro");
}

TEST_F(Drafts, DiscardRemovesTheDraftPendingOrWritten) {
  DraftStore store(*file_system, folder, 1h);
  store.keep(document, "r1", "escrito");
  store.write_pending();
  store.keep(document, "r1", "pendente");
  ASSERT_TRUE(store.discard(document).has_value());
  EXPECT_FALSE(store.find(document).has_value());
  store.write_pending();
  EXPECT_TRUE(names_in(folder).empty());
  EXPECT_FALSE(found_by_next_run(document).has_value());
  // Discarding what was never kept is not a failure.
  EXPECT_TRUE(store.discard(tree.file("docs/nunca.md")).has_value());
}

TEST_F(Drafts, AWriteThatFailsLeavesTheLastWholeDraft) {
  // The file cannot be created, or the rename into place fails.
  for (const auto stage : {testing::SaveStage::reserve, testing::SaveStage::rename}) {
    SCOPED_TRACE(static_cast<int>(stage));
    {
      DraftStore store(*file_system, folder, 1h);
      store.keep(document, "r1", "inteiro");
      store.write_pending();
    }
    testing::HookedFileSystem hooked;
    hooked.failing = stage;
    {
      DraftStore store(hooked, folder, 1h);
      store.keep(document, "r2", std::string(100000, 'x'));
      store.write_pending();
    }
    EXPECT_EQ(found_by_next_run(document)->content, "inteiro");
    EXPECT_EQ(names_in(folder).size(), 1U);
  }
}

TEST_F(Drafts, ADamagedOrForeignFileIsIgnoredAndReplacedByTheNextDraft) {
  // What a file in the store's place may hold after a crash, a full disk or a hand edit.
  const std::string cases[] = {
      "",
      "{\"path\":",
      "[]",
      "null",
      std::string("\0\xff\xfe{", 4),
      R"({"path":"/outro/documento.md","revision":"r","content":"alheio"})",
      R"({"revision":"r","content":"sem caminho"})",
      R"({"path":"PATH","revision":1,"content":"x"})",
      R"({"path":"PATH","revision":"r","content":["x"]})",
  };
  {
    DraftStore store(*file_system, folder, 1h);
    store.keep(document, "r", "x");
    store.write_pending();
  }
  const std::string file = folder + "/" + names_in(folder)[0];
  for (std::string text : cases) {
    if (const auto at = text.find("PATH"); at != std::string::npos) text.replace(at, 4, document);
    SCOPED_TRACE(text);
    std::filesystem::remove_all(file);
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_FALSE(found_by_next_run(document).has_value());
  }
  // A folder in the file's place is no draft either, and is left alone.
  std::filesystem::remove_all(file);
  std::filesystem::create_directory(file);
  EXPECT_FALSE(found_by_next_run(document).has_value());
  std::filesystem::remove_all(file);

  std::ofstream(file, std::ios::binary) << "{corrompido";
  DraftStore store(*file_system, folder, 1h);
  store.keep(document, "r3", "novo");
  store.write_pending();
  EXPECT_EQ(found_by_next_run(document)->content, "novo");
}

TEST_F(Drafts, WithoutAFolderNothingIsKept) {
  DraftStore store(*file_system, "", 1ms);
  store.keep(document, "r", "x");
  store.write_pending();
  EXPECT_FALSE(store.find(document).has_value());
  EXPECT_TRUE(store.discard(document).has_value());
}

}  // namespace
}  // namespace velinor
