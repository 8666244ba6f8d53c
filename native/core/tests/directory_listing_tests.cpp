// list_directory on real temporary folders: what is listed, in which order, in which pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "velinor/file_service.h"

namespace velinor {
namespace {

using testing::HookedFileSystem;
using testing::TempTree;

// Each test builds its own temporary tree and a service over a hooked file system, so no listing
// state carries over between tests; the hook does nothing unless a test installs one.
class DirectoryListingTest : public ::testing::Test {
 protected:
  // Opens the tree's root as a workspace and makes it the active one. The listing and reading
  // calls below all pass the returned id, and one test passes a different id to see the refusal.
  std::uint64_t activate() {
    auto workspace = service.open_workspace(tree.root());
    EXPECT_TRUE(workspace.has_value()) << workspace.error();
    EXPECT_TRUE(service.activate_workspace(workspace->id).has_value());
    return workspace->id;
  }
  /// "name|path|d" for each entry of the first page of `path`.
  std::vector<std::string> listing(std::uint64_t id, const std::string& path = "") {
    // Offset 0 asks only for the first page, so this helper sees at most one page of 200 entries,
    // as PagesOf200AndTheNextOffset shows. The folders used with it stay well below that.
    const auto page = service.list_directory(id, path, 0);
    EXPECT_TRUE(page.has_value()) << page.error();
    std::vector<std::string> shown;
    // On a failed listing it returns an empty vector instead of touching the absent payload, so
    // the caller's comparison fails as well.
    if (!page) return shown;
    for (const auto& entry : page->entries)
      shown.push_back(entry.name + "|" + entry.path + (entry.is_directory ? "|d" : "|f"));
    return shown;
  }

  TempTree tree;
  HookedFileSystem file_system;
  // Declared after file_system, so the file system it is built on already exists when the service
  // is constructed.
  FileService service{file_system};
};

using Listing = std::vector<std::string>;

// Folders come before files, and each group is sorted without regard to case. Only names ending in
// .md, in any case, are documents: .markdown, .txt and .png go, and so does the bare name ".md",
// while ".oculto.md" stays. Folder exclusions also ignore case: Target, .SVN and Node_Modules go,
// while .github and targets stay.
TEST_F(DirectoryListingTest, FoldersFirstMarkdownOnlyExclusionsIgnoringCase) {
  for (const char* name : {"a.md", "B.md", "notes.txt", "image.png", "README.MD", "guia.Md",
                           "guia.markdown", ".md", ".oculto.md"})
    tree.file(name, "x");
  // Every folder holds a document, so only the exclusion by name can keep a folder out of the
  // listing.
  for (const char* name :
       {"sub", ".git", ".github", "Target", ".SVN", "Node_Modules", ".tools", "targets"})
    tree.file(std::string(name) + "/leia.md", "x");
  const std::uint64_t id = activate();
  EXPECT_EQ(listing(id), (Listing{".github|.github|d", "sub|sub|d", "targets|targets|d",
                                  ".oculto.md|.oculto.md|f", "a.md|a.md|f", "B.md|B.md|f",
                                  "guia.Md|guia.Md|f", "README.MD|README.MD|f"}));
}

// A link stays in the listing only when its target resolves inside the open folder. Three links
// lead out of the tree: to a folder, to a file and to "..". Those three, the broken link and the
// link to itself are all left out.
TEST_F(DirectoryListingTest, LinksAreListedByTheirOwnNameWhenTheyStayInside) {
  TempTree elsewhere;
  elsewhere.file("fora.md", "x");
  tree.file("docs/guia.md", "x");
  tree.file("texto.txt", "x");
  tree.link("atalho", "docs");
  tree.link("fora", elsewhere.root());
  tree.link("fora.md", elsewhere.path("fora.md"));
  tree.link("nota.md", "texto.txt");
  tree.link("quebrado.md", "nada.md");
  tree.link("laco.md", "laco.md");
  tree.link("pasta-fora", "..");
  const std::uint64_t id = activate();
  // nota.md is listed because the listing goes by the link's own name, even though it leads to a
  // .txt file.
  EXPECT_EQ(listing(id), (Listing{"atalho|atalho|d", "docs|docs|d", "nota.md|nota.md|f"}));
  EXPECT_EQ(listing(id, "atalho"), (Listing{"guia.md|docs/guia.md|f"}))
      << "entries below a linked folder carry the folder's canonical path";
  // Reading goes by the resolved target, so a link that is listed as a document is refused when
  // opened.
  EXPECT_EQ(service.read_document(id, "nota.md").error(), "Selecione um arquivo no formato .md.");
}

// A folder is listed only when a document can be reached below it. Folders with only images, with
// empty nesting, with documents only under node_modules, or with only a link leading out are left
// out. A single document five levels down keeps fundo in.
TEST_F(DirectoryListingTest, FoldersThatLeadToNoDocumentAreLeftOut) {
  TempTree elsewhere;
  elsewhere.file("fora.md", "x");
  for (int i = 0; i < 5; ++i) tree.file("imagens/foto" + std::to_string(i) + ".png", "x");
  tree.folder("vazia/sub/mais");
  tree.file("fundo/a/b/c/d/nota.md", "x");
  tree.file("so-dependencias/node_modules/pacote/README.md", "x");
  tree.file("com-atalho-dentro/.keep", "");
  tree.link("com-atalho-dentro/guia.md", "../fundo/a/b/c/d/nota.md");
  tree.link("com-atalho-fora/fora.md", elsewhere.path("fora.md"));
  tree.link("ligada-vazia", "vazia");
  tree.link("ligada-fundo", "fundo");
  tree.folder("com-pasta-ligada");
  tree.link("com-pasta-ligada/vazia", "../vazia");
  tree.file("a.md", "x");
  const std::uint64_t id = activate();
  EXPECT_EQ(listing(id), (Listing{"com-atalho-dentro|com-atalho-dentro|d",
                                  "com-pasta-ligada|com-pasta-ligada|d", "fundo|fundo|d",
                                  "ligada-fundo|ligada-fundo|d", "a.md|a.md|f"}))
      << "a listed link is judged by its folder; a link found below is shown unjudged";
  // A subfolder listing gives only its direct children, each with its path from the workspace
  // root.
  EXPECT_EQ(listing(id, "fundo/a"), (Listing{"b|fundo/a/b|d"}));
  const auto page = service.list_directory(id, "", 0);
  ASSERT_TRUE(page.has_value());
  // total counts what is offered, not what is on disk: the root holds ten entries, and five of
  // them are listed.
  EXPECT_EQ(page->total, 5u);
}

// grande holds only .png files yet is listed, while the empty pequena is not.
TEST_F(DirectoryListingTest, AFolderTooLargeToLookThroughIsShown) {
  // More entries than the listing looks at: the folder is shown rather than guessed empty.
  for (int i = 0; i < 20050; ++i) tree.file("grande/" + std::to_string(i) + ".png", "");
  tree.folder("pequena");
  const std::uint64_t id = activate();
  EXPECT_EQ(listing(id), (Listing{"grande|grande|d"}));
}

TEST_F(DirectoryListingTest, SortUsesTheFullLowerCaseMappingThenTheStoredName) {
  // Lower-cased as a whole string, ΟΔΟΣ becomes οδος (final sigma U+03C2), a prefix of οδοςβ;
  // a letter-by-letter mapping gives οδοσ (U+03C3), which sorts after οδοςβ.
  for (const char* name :
       {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\xCE\xB2"})
    tree.file(std::string(name) + "/x.md", "x");
  for (const char* name : {"readme.md", "Readme.md", "z.md", "\xC3\x89ter.md", "eter.md", "a.md",
                           "ab.md", "a.mD", "_.md", "A.md"})
    tree.file(name, "x");
  const std::uint64_t id = activate();
  std::vector<std::string> names;
  const auto page = service.list_directory(id, "", 0);
  ASSERT_TRUE(page.has_value()) << page.error();
  for (const auto& entry : page->entries) names.push_back(entry.name);
  // Folders come first, then names are ordered by their lowered form, with the stored bytes
  // breaking ties. A.md, a.mD and a.md all lower to a.md, so uppercase bytes put them in that
  // order. "_" sorts before letters, and a.md precedes ab.md because "." sorts before "b". The
  // name starting with a two-byte letter comes after z.md, so lowered names are compared by bytes
  // without folding accents.
  EXPECT_EQ(names, (std::vector<std::string>{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
                                             "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\xCE\xB2", "_.md",
                                             "A.md", "a.mD", "a.md", "ab.md", "eter.md",
                                             "Readme.md", "readme.md", "z.md", "\xC3\x89ter.md"}));
}

TEST_F(DirectoryListingTest, PagesOf200AndTheNextOffset) {
  for (int i = 0; i < 450; ++i) {
    char name[16];
    // Zero padding to three digits makes the sorted order the numeric order, so the page at offset
    // 200 starts with "200.md".
    std::snprintf(name, sizeof name, "%03d.md", i);
    tree.file(name, "");
  }
  const std::uint64_t id = activate();
  // Each case holds the offset asked for, the entry count, the next_offset expected, and the
  // page's first name, or null when the page is empty.
  const struct {
    std::uint64_t offset;
    std::size_t count;
    std::optional<std::uint64_t> next;
    const char* first;
  } cases[] = {
      {0, 200, 200, "000.md"},
      {200, 200, 400, "200.md"},
      {400, 50, std::nullopt, "400.md"},
      {449, 1, std::nullopt, "449.md"},
      {450, 0, std::nullopt, nullptr},
      {1000, 0, std::nullopt, nullptr},
      {UINT64_MAX, 0, std::nullopt, nullptr},
  };
  // Offsets at or past the end (450, 1000 and UINT64_MAX) must each give an empty page with the
  // full total and no next offset, rather than an error or a wrapped-around offset.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const auto page = service.list_directory(id, "", c.offset);
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->total, 450u);
    EXPECT_EQ(page->entries.size(), c.count);
    // next_offset is the offset plus the 200 returned while entries remain past the page: 0 gives
    // 200 and 200 gives 400. From 400 only 50 remain, so there is none.
    EXPECT_EQ(page->next_offset, c.next);
    if (c.first != nullptr) {
      EXPECT_EQ(page->entries.front().name, c.first);
    }
  }
}

// An existing empty folder is a success with nothing in it, not an error.
TEST_F(DirectoryListingTest, EmptyFolderAndFailures) {
  tree.folder("vazia");
  tree.file("a.md", "x");
  const std::uint64_t id = activate();
  const auto empty = service.list_directory(id, "vazia", 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->total, 0u);
  EXPECT_FALSE(empty->next_offset.has_value());

  const std::string not_found =
      "O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.";
  // A missing path and a path that names a file give the same not-found message.
  EXPECT_EQ(service.list_directory(id, "nada", 0).error(), not_found);
  EXPECT_EQ(service.list_directory(id, "a.md", 0).error(), not_found) << "ENOTDIR";
  // An id that is not the active workspace is refused with the workspace-changed message, even for
  // the root path.
  EXPECT_EQ(service.list_directory(id + 1, "", 0).error(),
            "A pasta aberta mudou. Selecione o documento novamente.");
}

// Names that are not valid UTF-8 are still listed, with the invalid byte replaced in both the name
// and the path.
TEST_F(DirectoryListingTest, NamesThatAreNotUtf8OrHoldABackslash) {
  tree.file("caf\xE9.md", "x");
  tree.file("pasta\xFF/x.md", "x");
  tree.file("a\\b.md", "x");
  tree.file("a/b.md", "outro");
  const std::uint64_t id = activate();
  EXPECT_EQ(listing(id), (Listing{"a|a|d", "pasta\xEF\xBF\xBD|pasta\xEF\xBF\xBD|d",
                                  "caf\xEF\xBF\xBD.md|caf\xEF\xBF\xBD.md|f"}))
      << "a\\b.md could only be reached as a/b.md, so it is not offered";
  // The listed path is text; the name on disk is not, so the path does not reach the file.
  EXPECT_EQ(service.read_document(id, "caf\xEF\xBF\xBD.md").error(),
            "O arquivo ou a pasta não foi encontrado. Talvez tenha sido movido ou removido.");
}

// One failed read in the middle of a folder makes list_directory return an error instead of a
// shorter page.
TEST_F(DirectoryListingTest, AnEntryThatCannotBeFetchedFailsTheWholeCall) {
  for (int i = 0; i < 5; ++i) tree.file(std::to_string(i) + ".md", "x");
  const std::uint64_t id = activate();
  // Wraps the real reader and returns EIO on its third call to next(), after two entries have been
  // handed back. Every other call goes through to the real reader.
  class FailingReader : public platform::DirectoryReader {
   public:
    explicit FailingReader(std::unique_ptr<platform::DirectoryReader> real)
        : real_(std::move(real)) {}
    platform::FsResult<std::optional<platform::DirectoryItem>> next() override {
      if (++calls_ == 3) return unexpected(platform::fs_error(EIO));
      return real_->next();
    }

   private:
    std::unique_ptr<platform::DirectoryReader> real_;
    int calls_ = 0;
  };
  // Set after activate(), so it wraps only the readers opened by later calls, here the listing
  // below.
  file_system.wrap_directory = [](std::unique_ptr<platform::DirectoryReader> real) {
    return std::unique_ptr<platform::DirectoryReader>(
        std::make_unique<FailingReader>(std::move(real)));
  };
  EXPECT_EQ(service.list_directory(id, "", 0).error(),
            "Não foi possível ler este arquivo ou pasta.");
}

}  // namespace
}  // namespace velinor
