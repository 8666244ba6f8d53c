// RecentFolders on real temporary folders: the order, the limit, the last document and place,
// folders that are gone, and a list file that is not the program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file_test_support.h"
#include "velinor/platform/file_system.h"
#include "velinor/recent_folders.h"

namespace velinor {
namespace {

using testing::TempTree;

class Recent : public ::testing::Test {
 protected:
  TempTree tree;
  std::unique_ptr<platform::FileSystem> file_system = platform::system_file_system();
  std::string folder = tree.folder("recent");

  /// The list as the next run of the program reads it.
  std::vector<std::string> names_next_run() {
    // A fresh instance on the same folder sees only what was written to disk.
    RecentFolders next(*file_system, folder);
    std::vector<std::string> names;
    for (const auto& view : next.view()) names.push_back(view.name);
    return names;
  }
};

TEST_F(Recent, TheLatestComesFirstKeepingItsPlaceAndTheListHoldsTen) {
  RecentFolders recent(*file_system, folder);
  // Twelve openings keep the ten latest: pasta11 comes first, pasta2 last, and pasta0 and pasta1
  // are dropped.
  for (int i = 0; i < 12; ++i) recent.opened(tree.folder("pasta" + std::to_string(i)));
  auto names = names_next_run();
  ASSERT_EQ(names.size(), 10U);
  EXPECT_EQ(names.front(), "pasta11");
  EXPECT_EQ(names.back(), "pasta2");

  // Stores a document and place only for a folder already in the list; the second call is ignored.
  recent.remember_place(tree.path("pasta5"), "guias/a.md", 1200);
  recent.remember_place(tree.path("nunca-aberta"), "b.md", 5);  // not in the list: ignored
  // Reopening pasta5 moves it to the front without growing the list, and it keeps its document and
  // place.
  recent.opened(tree.path("pasta5"));
  names = names_next_run();
  EXPECT_EQ(names.front(), "pasta5");
  EXPECT_EQ(names.size(), 10U);
  const auto entry = RecentFolders(*file_system, folder).at(0);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->root, tree.path("pasta5"));
  EXPECT_EQ(entry->document, "guias/a.md");
  EXPECT_EQ(entry->place, 1200U);
  EXPECT_FALSE(recent.find(tree.path("nunca-aberta")).has_value());
}

TEST_F(Recent, AFolderThatIsGoneIsShownAsSuchAndCanBeForgotten) {
  RecentFolders recent(*file_system, folder);
  recent.opened(tree.folder("fica"));
  recent.opened(tree.folder("some"));
  tree.remove("some");
  const auto views = recent.view();
  ASSERT_EQ(views.size(), 2U);
  // Newest comes first, so "some", opened last, is at index 0 even though it is gone, and exists
  // is false.
  EXPECT_EQ(views[0].name, "some");
  EXPECT_FALSE(views[0].exists);
  EXPECT_EQ(views[0].path, tree.path("some"));
  EXPECT_TRUE(views[1].exists);

  // forget returns the remaining view. Indexes past its end give the same message from forget and
  // from at.
  const auto after = recent.forget(0);
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->size(), 1U);
  EXPECT_EQ((*after)[0].name, "fica");
  EXPECT_EQ(recent.forget(5).error(), "Esta pasta não está mais na lista de pastas recentes.");
  EXPECT_EQ(recent.at(1).error(), "Esta pasta não está mais na lista de pastas recentes.");
  EXPECT_EQ(names_next_run(), std::vector<std::string>{"fica"});
}

TEST_F(Recent, AListFileThatIsNotOursIsReadForWhatIsWellFormedInIt) {
  const std::string file = folder + "/folders.json";
  const std::string kept = tree.folder("boa");
  // Each of the first four texts (empty, broken, an object instead of an array, binary bytes)
  // gives an empty list. The array keeps only the entry whose root is a non-empty string;
  // non-objects, an empty root and a number root are skipped.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"{corrompido", {}},
      {"{\"root\":\"/x\"}", {}},
      {std::string("\0\xff", 2), {}},
      {"[1, null, {\"root\":\"\"}, {\"root\":7}, {\"root\":\"" + kept +
           "\",\"document\":3,\"place\":-1}]",
       {"boa"}},
  };
  for (const auto& [text, names] : cases) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(names_next_run(), names);
  }
  RecentFolders recent(*file_system, folder);
  // The kept entry's document had the wrong type, so it is read as absent rather than making the
  // entry fail.
  EXPECT_FALSE(recent.at(0)->document.has_value());
  recent.opened(tree.folder("nova"));
  // The new folder goes in front of the entry carried over from the foreign file, and the file is
  // rewritten in the program's form.
  EXPECT_EQ(names_next_run(), (std::vector<std::string>{"nova", "boa"}));
}

TEST_F(Recent, WithoutAFolderNothingIsRemembered) {
  // With an empty folder nothing is stored, not even for the instance's own view.
  RecentFolders recent(*file_system, "");
  recent.opened(tree.folder("a"));
  EXPECT_TRUE(recent.view().empty());
}

}  // namespace
}  // namespace velinor
