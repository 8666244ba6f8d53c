#pragma once
// Finding a query in the text of one document, ignoring case the way Unicode folds it and
// accents the way canonical decomposition separates them, and cutting the lines around the
// first matches into snippets for the page.
#include <unicode/brkiter.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/workspace_search.h"

namespace velinor::search {

/// The form in which folder search compares well-formed UTF-8 `text`, appended to `out`: full
/// default Unicode case folding (ß and ẞ fold to "ss", Σ, σ and ς to σ), canonical
/// decomposition, combining marks left out ("AÇÃO" and "acao" give "acao"). Folding is
/// context-free, so folding two texts and comparing them is comparing them without case or
/// accents. Line breaks stay where they were.
void append_folded(std::string_view text, std::string& out);
[[nodiscard]] std::string fold(std::string_view text);

/// True when the query has nothing to look for: empty, or white space only.
[[nodiscard]] bool is_blank(std::string_view query);
/// The number of characters (code points) of well-formed UTF-8 `text`.
[[nodiscard]] std::size_t character_count(std::string_view text);

struct DocumentMatches {
  std::uint64_t count = 0;
  std::vector<SearchSnippet> snippets;
};

/// Finds one query in document after document. Holds buffers reused between documents, so
/// each thread needs its own.
class DocumentMatcher {
 public:
  /// `query` must not be blank.
  explicit DocumentMatcher(std::string_view query);
  ~DocumentMatcher();
  DocumentMatcher(const DocumentMatcher&) = delete;
  DocumentMatcher& operator=(const DocumentMatcher&) = delete;

  /// Counts the matches of the query in well-formed UTF-8 `text` (left to right, without
  /// overlapping) and cuts a snippet for the first match of each of the first three lines
  /// that have one.
  [[nodiscard]] DocumentMatches match(std::string_view text);

 private:
  [[nodiscard]] SearchSnippet snippet(std::string_view line, std::size_t start, std::size_t end);

  std::string query_;   ///< folded
  std::string folded_;  ///< the folded text of the last document
  std::unique_ptr<icu::BreakIterator> characters_;
};

}  // namespace velinor::search
