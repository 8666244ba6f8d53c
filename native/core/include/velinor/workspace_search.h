#pragma once
// The records of search_workspace and their JSON form: one page of the documents of the active
// workspace that contain a text, in the tree's order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velinor {

/// Documents with matches in one answer of search_workspace.
inline constexpr std::size_t search_page_size = 50;
/// Snippets shown for each document.
inline constexpr std::size_t search_snippets_per_document = 3;
/// Longest query accepted, in characters (code points).
inline constexpr std::size_t search_query_limit = 1000;

/// One line of a document around a match.
struct SearchSnippet {
  std::uint64_t line = 0;         ///< 1-based line of the document
  std::uint64_t match_index = 0;  ///< the match's position among the document's matches, from 0
  std::string text;  ///< the line, cut around the match on character boundaries ("…" where cut)
  std::uint64_t start = 0;  ///< the match in `text`, in UTF-16 code units (what the page counts)
  std::uint64_t end = 0;
};

struct SearchResult {
  std::string path;  ///< relative to the root, "/"-separated, as the tree shows it
  std::string name;
  std::uint64_t match_count = 0;
  std::vector<SearchSnippet> snippets;  ///< the first matches of distinct lines, at most three
};

/// The documents of the walk from `offset` up to `next_offset`: those that matched, how many
/// were read and searched, and how many could not be read (documents, and folders that could
/// not be listed). Every page counts only its own stretch of the walk.
struct SearchPage {
  std::vector<SearchResult> results;
  std::uint64_t searched = 0;
  std::uint64_t skipped = 0;
  std::optional<std::uint64_t> next_offset;  ///< where the next page starts; null at the end
};

[[nodiscard]] std::string json_text(const SearchPage& page);

}  // namespace velinor
