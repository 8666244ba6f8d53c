// search_workspace: matching without case, the snippets, and the walk on real temporary folders
// (what is searched, in which order, what is skipped, pages and a newer search).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/text_search.h"
#include "file_test_support.h"
#include "velinor/file_service.h"
#include "velinor/record_json.h"
#include "velinor/text.h"

namespace velinor {
namespace {

using testing::HookedFileSystem;
using testing::TempTree;

std::uint64_t count_of(std::string_view query, std::string_view text) {
  search::DocumentMatcher matcher(query);
  return matcher.match(text).count;
}

TEST(TextSearch, MatchesIgnoringCaseWithFullUnicodeFolding) {
  struct Case {
    const char* query;
    const char* text;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"ação", "AÇÃO, Ação e ação", 3},
      {"AÇÃO", "ação", 1},
      {"straße", "STRASSE Strasse straße STRAẞE", 4},  // ß and ẞ fold to "ss"
      {"ss", "Straße", 1},
      {"σοφός", "ΣΟΦΌΣ", 1},  // final sigma and capital sigma fold alike
      {"ǆ", "Ǆ ǅ ǆ", 3},
      {"k", "\u212A", 1},     // Kelvin sign
      {"fi", "\uFB01m", 1},   // the ligature folds to two letters
      {"𐐨", "𐐀", 1},          // past the BMP
      {"i", "İ", 1},          // dotted capital I folds to i and a combining dot
      {"ı", "I", 0},          // the Turkic-only folding is not applied
      {"a.b", "axb a.b", 1},  // regular-expression characters mean themselves
      {"(x|y)*", "x (x|y)* y", 1},
      {"\\d+[", "\\d+[ 12", 1},
      {"aa", "aaaa", 2},  // left to right, without overlapping
      {"😀", "a😀b😀", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " in " + c.text);
    EXPECT_EQ(count_of(c.query, c.text), c.count);
  }
}

TEST(TextSearch, MatchesIgnoringAccentsOnBothSides) {
  struct Case {
    const char* query;
    const char* text;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"acao", "ação", 1},
      {"ação", "acao", 1},
      {"acao", "ac\u0327a\u0303o", 1},        // the text decomposed
      {"ac\u0327a\u0303o", "ação", 1},        // the query decomposed
      {"ACAO", "Ação, AÇÃO e ac\u0327a\u0303o", 3},  // case and accents together
      {"coração", "CORACAO Coração coracao", 3},
      {"e", "e\u0301 é", 2},
      {"\u0301", "é", 0},                      // a mark alone finds nothing
      {"\U0001D157", "\U0001D15E", 1},          // past the BMP: half note = void note head + stem
      {"ω", "\u2126", 1},                        // the ohm sign is canonically Ω, which folds to ω
      {"ǅ", "dž", 0},                           // a compatibility decomposition is not applied
      {"한", "한국", 1},                         // syllables decompose to letters on both sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " in " + c.text);
    EXPECT_EQ(count_of(c.query, c.text), c.count);
  }
}

TEST(TextSearch, FoldingKeepsAsciiAndGrowsWhereUnicodeSaysSo) {
  EXPECT_EQ(search::fold("Hello, WORLD 123 [x]"), "hello, world 123 [x]");
  EXPECT_EQ(search::fold("ÀÉÎÕÜ Ç"), "aeiou c");
  EXPECT_EQ(search::fold("ΐ"), "\u03B9");
  EXPECT_EQ(search::fold("A\xFF\xC3" "B"), "a\xFF\xC3" "b");  // ill-formed bytes stay as they are
  // A long run of characters that grow (ŉ folds to ʼn), so the buffer grows while it is written.
  const std::string long_text = [] {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "ŉ";
    return text;
  }();
  EXPECT_EQ(search::fold(long_text).size(), 5000u * 3u);
}

TEST(TextSearch, BlankQueriesAndLength) {
  EXPECT_TRUE(search::is_blank(""));
  EXPECT_TRUE(search::is_blank(" \t\n\u00A0\u3000"));
  EXPECT_FALSE(search::is_blank(" a "));
  EXPECT_EQ(search::character_count("ação😀"), 5u);
}

std::u16string utf16(std::string_view text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

/// The snippet's highlighted part, taken by UTF-16 offsets as the page takes it.
std::u16string highlighted(const SearchSnippet& snippet) {
  return utf16(snippet.text).substr(snippet.start, snippet.end - snippet.start);
}

TEST(TextSearch, SnippetsCutAroundTheMatchOnCharacterBoundaries) {
  const std::string filler(400, 'x');
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "e\u0301";  // e and a combining acute accent
  struct Case {
    const char* name;
    std::string line;
    const char* query;
    std::string_view text_starts;
    bool ends_cut;
    std::string match;
  };
  const Case cases[] = {
      {"at the start of a long line", "Alvo " + filler, "alvo", "Alvo ", true, "Alvo"},
      {"at the end of a long line", filler + " alvo", "ALVO", "\u2026xxx", false, "alvo"},
      {"in the middle", filler + " alvo " + filler, "alvo", "\u2026xxx", true, "alvo"},
      {"indentation is dropped", "      - alvo", "alvo", "- alvo", false, "alvo"},
      {"after characters past the BMP", "😀😀 alvo", "alvo", "😀😀 alvo", false, "alvo"},
      {"after combining accents", accents + " alvo", "alvo", "\u2026e\u0301", false, "alvo"},
      {"a match that a folding grows", "Die Straße", "STRASSE", "Die Straße", false, "Straße"},
      {"half of a character's folding", "Straße", "s", "Straße", false, "S"},
      {"a line broken with CR LF", "alvo\r", "alvo", "alvo", false, "alvo"},
      {"accents the query left out", "Na seção de ações", "acoes", "Na seção", false, "ações"},
      {"accents of a decomposed text", "informac\u0327a\u0303o final", "CAO", "informa", false,
       "c\u0327a\u0303o"},
      {"a match ending on a combining mark", "um cafe\u0301 forte", "cafe", "um", false,
       "cafe\u0301"},
      {"after multi-byte characters", filler + "ÇÃÕ ação", "ÇAO", "\u2026", false, "ÇÃÕ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    search::DocumentMatcher matcher(c.query);
    const auto matches = matcher.match(c.line + "\nfim");
    ASSERT_EQ(matches.snippets.size(), 1u);
    const SearchSnippet& snippet = matches.snippets[0];
    EXPECT_TRUE(snippet.text.starts_with(c.text_starts)) << snippet.text;
    EXPECT_EQ(snippet.text.ends_with("\u2026"), c.ends_cut) << snippet.text;
    EXPECT_EQ(highlighted(snippet), utf16(c.match)) << snippet.text;
    EXPECT_TRUE(is_valid_utf8(snippet.text));
    EXPECT_LE(search::character_count(snippet.text), 200u);
    EXPECT_EQ(snippet.line, 1u);
  }
}

TEST(TextSearch, ThreeSnippetsFromDistinctLinesAndTheFullCount) {
  search::DocumentMatcher matcher("x");
  const auto matches = matcher.match("a x x\nb\nfim x\r\nX\nx\nx");
  EXPECT_EQ(matches.count, 6u);
  ASSERT_EQ(matches.snippets.size(), 3u);
  const std::pair<std::uint64_t, std::uint64_t> line_and_index[] = {{1, 0}, {3, 2}, {4, 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(matches.snippets[i].line, line_and_index[i].first);
    EXPECT_EQ(matches.snippets[i].match_index, line_and_index[i].second);
  }
  EXPECT_EQ(matches.snippets[1].text, "fim x");
  EXPECT_EQ(matches.snippets[2].text, "X");
}

class WorkspaceSearchTest : public ::testing::Test {
 protected:
  std::uint64_t activate() {
    auto workspace = service.open_workspace(tree.root());
    EXPECT_TRUE(workspace.has_value()) << workspace.error();
    EXPECT_TRUE(service.activate_workspace(workspace->id).has_value());
    return workspace->id;
  }

  /// Every page of a search, one after the other.
  std::vector<SearchPage> pages(std::uint64_t id, const std::string& query) {
    std::vector<SearchPage> all;
    std::uint64_t offset = 0;
    for (;;) {
      auto page = service.search_workspace(id, query, offset);
      EXPECT_TRUE(page.has_value()) << page.error();
      if (!page) break;
      all.push_back(std::move(*page));
      if (!all.back().next_offset) break;
      offset = *all.back().next_offset;
    }
    return all;
  }

  std::vector<std::string> found_paths(std::uint64_t id, const std::string& query) {
    std::vector<std::string> paths;
    for (const auto& page : pages(id, query))
      for (const auto& result : page.results) paths.push_back(result.path);
    return paths;
  }

  /// The documents of the tree as the listing shows them, every folder opened in turn; a
  /// folder whose listing was seen already (a link to it, or a loop) is not opened again.
  void listed_documents(std::uint64_t id, const std::string& folder,
                        std::vector<std::string>& out) {
    std::uint64_t offset = 0;
    for (;;) {
      const auto page = service.list_directory(id, folder, offset);
      ASSERT_TRUE(page.has_value()) << page.error();
      if (offset == 0) {
        std::vector<std::string> key;
        for (const auto& entry : page->entries) key.push_back(entry.path);
        if (!seen_listings.insert(key).second) return;
      }
      for (const auto& entry : page->entries) {
        if (entry.is_directory) {
          listed_documents(id, entry.path, out);
        } else {
          out.push_back(entry.path);
        }
      }
      if (!page->next_offset) break;
      offset = *page->next_offset;
    }
  }

  TempTree tree;
  HookedFileSystem file_system;
  FileService service{file_system};
  std::set<std::vector<std::string>> seen_listings;
};

TEST_F(WorkspaceSearchTest, WalksWhatTheListingShowsInItsOrder) {
  TempTree elsewhere;
  elsewhere.file("fora.md", "alvo");
  for (const char* name : {"b.md", "A.md", "guias/z.md", "guias/passo/um.md", ".github/ci.md",
                           "Zeta/fim.md", ".git/x.md", "node_modules/p/leia.md", "Target/t.md",
                           ".tools/t.md", "notas.txt", "guia.markdown", ".md", "real/nota.md"})
    tree.file(name, "O alvo está aqui.");
  tree.link("atalho", tree.path("guias"));  // a folder inside: its documents once
  tree.link("externo", elsewhere.root());   // leads out: never searched
  tree.link("externo.md", elsewhere.path("fora.md"));
  tree.link("laço", tree.root());                  // a loop back to the root
  tree.link("quebrado.md", tree.path("nada.md"));  // broken
  const std::uint64_t id = activate();

  std::vector<std::string> listed;
  listed_documents(id, "", listed);
  // The listing opens the linked folder too; its documents carry the same real paths.
  std::vector<std::string> once;
  for (const auto& path : listed)
    if (std::find(once.begin(), once.end(), path) == once.end()) once.push_back(path);
  EXPECT_EQ(found_paths(id, "ALVO"), once);
  EXPECT_EQ(once, (std::vector<std::string>{".github/ci.md", "guias/passo/um.md", "guias/z.md",
                                            "real/nota.md", "Zeta/fim.md", "A.md", "b.md"}));
}

TEST_F(WorkspaceSearchTest, DocumentsThatCannotBeReadAreSkippedAndCounted) {
  tree.file("bom.md", "alvo");
  tree.file("utf16.md", std::string("\xFF\xFE"
                                    "a\0l\0v\0o\0",
                                    10));
  tree.file("latin1.md", "alvo \xE9");
  tree.file("binario.md", std::string("alvo\0", 5));
  tree.file("texto.txt", "alvo");
  tree.link("nota.md", tree.path("texto.txt"));  // listed by its name, refused by its target
  tree.sized_file("grande.md", document_size_limit + 1);
  tree.file("vazio.md", "");
  const std::uint64_t id = activate();

  const auto page = service.search_workspace(id, "alvo", 0);
  ASSERT_TRUE(page.has_value()) << page.error();
  std::vector<std::string> found;
  for (const auto& result : page->results) found.push_back(result.path);
  EXPECT_EQ(found, (std::vector<std::string>{"bom.md", "utf16.md"}));
  EXPECT_EQ(page->searched, 3u);  // bom, utf16, vazio
  EXPECT_EQ(page->skipped, 4u);   // binario, grande, latin1, nota
  EXPECT_FALSE(page->next_offset.has_value());
}

TEST_F(WorkspaceSearchTest, ADocumentRemovedDuringTheSearchIsSkipped) {
  for (const char* name : {"a.md", "b.md", "c.md"}) tree.file(name, "alvo");
  file_system.before_open_for_reading = [this](const std::string& path) {
    if (path == tree.path("b.md")) tree.remove("b.md");
  };
  const std::uint64_t id = activate();
  const auto page = service.search_workspace(id, "alvo", 0);
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->results.size(), 2u);
  EXPECT_EQ(page->results[1].path, "c.md");
  EXPECT_EQ(page->searched, 2u);
  EXPECT_EQ(page->skipped, 1u);
}

// The later pages of a search go on with the first page's walk; a folder exchanged for a link
// to an outside folder meanwhile must not lead them there.
TEST_F(WorkspaceSearchTest, LaterPagesNeverFollowAFolderExchangedForALink) {
  TempTree elsewhere;
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d.md", i);
    tree.file(std::string("docs/") + name, "agulha " + std::to_string(i));
    elsewhere.file(name, "agulha SEGREDO-DE-FORA " + std::to_string(i));
  }
  const std::uint64_t id = activate();
  const auto first = service.search_workspace(id, "agulha", 0);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->results.size(), 50u);
  ASSERT_TRUE(first->next_offset.has_value());

  std::filesystem::rename(tree.path("docs"), tree.path("antigo"));
  tree.link("docs", elsewhere.root());
  const auto second = service.search_workspace(id, "agulha", *first->next_offset);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(second->results.empty());
  EXPECT_EQ(second->skipped, 50u) << "the documents are gone from where the walk saw them";
  for (const auto& result : second->results)
    for (const auto& snippet : result.snippets)
      EXPECT_EQ(snippet.text.find("SEGREDO"), std::string::npos) << result.path;
}

// A pipe named like a document is listed but never opened: opening it would wake whoever
// waits to write into it.
TEST_F(WorkspaceSearchTest, APipeNamedLikeADocumentIsSkippedWithoutBeingOpened) {
  tree.file("a.md", "alvo");
  ASSERT_EQ(::mkfifo(tree.path("pipe.md").c_str(), 0644), 0);
  std::vector<std::string> opened;
  file_system.before_open_for_reading = [&](const std::string& path) { opened.push_back(path); };
  const std::uint64_t id = activate();
  opened.clear();
  const auto page = service.search_workspace(id, "alvo", 0);
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->results.size(), 1u);
  EXPECT_EQ(page->skipped, 1u);
  EXPECT_EQ(opened, std::vector<std::string>{tree.path("a.md")});
}

TEST_F(WorkspaceSearchTest, UnreadableDocumentsAndFoldersUnprivileged) {
  VELINOR_REQUIRE_UNPRIVILEGED();
  tree.file("a.md", "alvo");
  ::chmod(tree.file("fechado.md", "alvo").c_str(), 0);
  tree.file("trancada/dentro.md", "alvo");
  ::chmod(tree.path("trancada").c_str(), 0);
  const std::uint64_t id = activate();
  const auto page = service.search_workspace(id, "alvo", 0);
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->results.size(), 1u);
  EXPECT_EQ(page->results[0].path, "a.md");
  EXPECT_EQ(page->searched, 1u);
  EXPECT_EQ(page->skipped, 2u);  // the document and the folder
}

TEST_F(WorkspaceSearchTest, PagesFollowTheWalk) {
  for (int i = 0; i < 130; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d.md", i);
    // Every third document lacks the word, so pages end where their 50th result is.
    tree.file(name, i % 3 == 2 ? "nada" : "Linha 1\nO ALVO e o alvo\n");
  }
  const std::uint64_t id = activate();

  const auto all = pages(id, "alvo");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].results.size(), 50u);
  EXPECT_EQ(all[0].results.back().path, "d073.md");
  EXPECT_EQ(all[0].next_offset, std::optional<std::uint64_t>(74));
  EXPECT_EQ(all[0].searched, 74u);
  EXPECT_EQ(all[1].results.size(), 37u);
  EXPECT_EQ(all[1].results.front().path, "d075.md");
  EXPECT_EQ(all[1].searched, 56u);
  EXPECT_FALSE(all[1].next_offset.has_value());

  const SearchResult& first = all[0].results[0];
  EXPECT_EQ(first.name, "d000.md");
  EXPECT_EQ(first.match_count, 2u);
  ASSERT_EQ(first.snippets.size(), 1u);
  EXPECT_EQ(first.snippets[0].text, "O ALVO e o alvo");
  EXPECT_EQ(first.snippets[0].line, 2u);
  EXPECT_EQ(first.snippets[0].start, 2u);
  EXPECT_EQ(first.snippets[0].end, 6u);

  const auto missing = service.search_workspace(id, "ausente", 0);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->results.empty());
  EXPECT_EQ(missing->searched, 130u);
  EXPECT_FALSE(missing->next_offset.has_value());

  // A later page goes on with the walk of its first page: a document added meanwhile neither
  // shifts nor repeats results; the next new search finds it.
  const auto first_page = service.search_workspace(id, "alvo", 0);
  ASSERT_TRUE(first_page.has_value());
  tree.file("a000.md", "alvo");
  const auto second_page = service.search_workspace(id, "alvo", *first_page->next_offset);
  ASSERT_TRUE(second_page.has_value());
  EXPECT_EQ(second_page->results.front().path, "d075.md");
  EXPECT_EQ(found_paths(id, "alvo").front(), "a000.md");

  const auto past_the_end = service.search_workspace(id, "alvo", 1000);
  ASSERT_TRUE(past_the_end.has_value());
  EXPECT_TRUE(past_the_end->results.empty());
  EXPECT_EQ(past_the_end->searched, 0u);
  EXPECT_FALSE(past_the_end->next_offset.has_value());
}

TEST_F(WorkspaceSearchTest, QueriesWithNothingToFindOrTooLong) {
  tree.file("a.md", std::string(2000, 'a'));
  const std::uint64_t id = activate();
  for (const char* blank : {"", "   ", "\t\n"}) {
    const auto page = service.search_workspace(id, blank, 0);
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->results.empty());
    EXPECT_EQ(page->searched, 0u);
  }
  std::string longest;
  for (int i = 0; i < 1000; ++i) longest += "ã";
  const auto at_limit = service.search_workspace(id, longest, 0);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->searched, 1u);
  const auto thousand_a = service.search_workspace(id, std::string(1000, 'A'), 0);
  ASSERT_TRUE(thousand_a.has_value());
  ASSERT_EQ(thousand_a->results.size(), 1u);
  EXPECT_EQ(thousand_a->results[0].match_count, 2u);

  EXPECT_EQ(service.search_workspace(id, longest + "a", 0).error(),
            "A busca aceita no máximo 1000 caracteres.");
  EXPECT_EQ(service.search_workspace(id + 1, "a", 0).error(),
            "A pasta aberta mudou. Selecione o documento novamente.");
}

TEST_F(WorkspaceSearchTest, ANewerSearchSupersedesARunningOneWithoutBlockingReadsOrSaves) {
  for (int i = 0; i < 12; ++i) tree.file("d" + std::to_string(i) + ".md", "alvo");
  const auto test_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool reading = false;
  bool gate_open = false;
  file_system.before_open_for_reading = [&](const std::string&) {
    if (std::this_thread::get_id() != test_thread) {
      std::unique_lock lock(mutex);
      reading = true;
      changed.notify_all();
      changed.wait(lock, [&] { return gate_open; });
    }
  };
  const std::uint64_t id = activate();

  auto first =
      std::async(std::launch::async, [&] { return service.search_workspace(id, "alvo", 0); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reading; });
  }
  // The first search is stuck inside a read: reading and saving go on all the same.
  const auto document = service.read_document(id, "d1.md");
  ASSERT_TRUE(document.has_value()) << document.error();
  ASSERT_TRUE(service.save_document(id, "d1.md", "alvo salvo", document->revision).has_value());

  const auto cleared = service.search_workspace(id, " ", 0);
  ASSERT_TRUE(cleared.has_value());
  {
    const std::lock_guard lock(mutex);
    gate_open = true;
  }
  changed.notify_all();
  const auto superseded = first.get();
  ASSERT_FALSE(superseded.has_value());
  EXPECT_EQ(superseded.error(), "A busca foi substituída por uma mais recente.");

  const auto again = service.search_workspace(id, "salvo", 0);
  ASSERT_TRUE(again.has_value()) << again.error();
  ASSERT_EQ(again->results.size(), 1u);
  EXPECT_EQ(again->results[0].path, "d1.md");
}

}  // namespace
}  // namespace velinor
