#include "text_search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstring>
#include <stdexcept>

#include "velinor/text.h"

namespace velinor::search {

namespace {

// Characters of context kept before a match, and of the whole snippet around it.
constexpr std::size_t characters_before = 40;
constexpr std::size_t characters_in_snippet = 160;
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// What matching compares of one character: its full case folding, canonically decomposed, with
// the combining marks (general category M) left out, so "ação", "AÇÃO" and "acao" (composed or
// decomposed) are the same text. Decomposing both before and after folding gives the canonical
// caseless form; a whole text's decomposition only reorders marks, which are left out anyway,
// so taking the text one character at a time gives exactly the form of the whole.
// False when the form is the character itself.
bool matching_form(UChar32 c, const icu::Normalizer2& decomposition, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString form = decomposition.normalize(icu::UnicodeString(c), status);
  form.foldCase(U_FOLD_CASE_DEFAULT);
  form = decomposition.normalize(form, status);
  if (U_FAILURE(status)) throw std::runtime_error("no canonical decomposition");
  icu::UnicodeString kept;
  for (std::int32_t at = 0; at < form.length();) {
    const UChar32 part = form.char32At(at);
    if ((U_GET_GC_MASK(part) & U_GC_M_MASK) == 0) kept.append(part);
    at += U16_LENGTH(part);
  }
  if (kept.length() == U16_LENGTH(c) && kept.char32At(0) == c) return false;
  out.clear();
  kept.toUTF8String(out);
  return true;
}

const icu::Normalizer2& canonical_decomposition() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) throw std::runtime_error("no canonical decomposition");
  return *nfd;
}

// The matching form of every BMP character that has one, computed once with ICU. Past the BMP
// (emoji, old scripts, a few letters) characters are rare in documents and are asked one by one.
class FoldTable {
 public:
  FoldTable() : decomposition_(canonical_decomposition()), entries_(0x10000, 0) {
    std::string bytes;
    for (UChar32 c = 0x80; c < 0x10000; ++c) {
      if (U_IS_SURROGATE(c) || !matching_form(c, decomposition_, bytes)) continue;
      entries_[static_cast<std::size_t>(c)] =
          static_cast<std::uint32_t>(pool_.size() << 8 | changed | bytes.size());
      pool_ += bytes;
    }
  }

  /// Points `form` at the matching form of `c` (empty for a combining mark); false when `c`
  /// is its own form. `scratch` holds the form of a character past the BMP.
  [[nodiscard]] bool folded(UChar32 c, std::string& scratch, std::string_view& form) const {
    if (c < 0x10000) {
      const std::uint32_t entry = entries_[static_cast<std::size_t>(c)];
      if (entry == 0) return false;
      form = std::string_view(pool_).substr(entry >> 8, entry & (changed - 1));
      return true;
    }
    // Past the BMP, folding is one to one, so most characters (emoji) are told apart cheaply.
    const bool plain = u_foldCase(c, U_FOLD_CASE_DEFAULT) == c && decomposition_.isInert(c) &&
                       (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0;
    if (plain || !matching_form(c, decomposition_, scratch)) return false;
    form = scratch;
    return true;
  }

 private:
  static constexpr std::uint32_t changed = 0x80;  ///< set in every entry of a changed character

  const icu::Normalizer2& decomposition_;
  std::vector<std::uint32_t> entries_;  ///< offset in pool_ << 8 | changed | length; 0: unchanged
  std::string pool_;
};

const FoldTable& fold_table() {
  static const FoldTable table;
  return table;
}

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

std::uint64_t repeated(unsigned char byte) {
  return 0x0101010101010101ULL * byte;
}

// Lower-cases eight ASCII bytes at once.
std::uint64_t ascii_lower_word(std::uint64_t word) {
  const std::uint64_t above_z = word + repeated(0x7F - 'Z');
  const std::uint64_t from_a = word + repeated(0x80 - 'A');
  return word | (((from_a ^ above_z) & high_bits) >> 2);
}

// The code point at `at` and its length in bytes; negative for an ill-formed sequence, whose
// length is then its maximal subpart.
UChar32 next_code_point(std::string_view text, std::size_t at, std::size_t& length) {
  const Utf8Step step = decode_utf8_at(text, at);
  length = step.length;
  return step.well_formed ? static_cast<UChar32>(step.code_point) : -1;
}

// How many bytes the folding of the code point at `at` takes.
std::size_t folded_length(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    length = 1;
    return 1;
  }
  const UChar32 c = next_code_point(text, at, length);
  if (c < 0) return length;
  std::string scratch;
  std::string_view form;
  return fold_table().folded(c, scratch, form) ? form.size() : length;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // one unit per code point...
    if (byte >= 0xF0) ++units;           // ...and a second for those past the BMP
  }
  return units;
}

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

void append_folded(std::string_view text, std::string& out) {
  const FoldTable& table = fold_table();
  std::string scratch;
  std::size_t written = out.size();
  std::size_t at = 0;
  while (at < text.size()) {
    // ASCII folds byte for byte; a folded character can grow (ΐ takes six bytes for two), so
    // the room for the rest is checked again after each one.
    const std::size_t remaining = text.size() - at;
    if (out.size() - written < remaining + 16) out.resize(written + remaining + remaining / 2 + 64);
    char* dest = out.data() + written;
    const char* source = text.data() + at;
    std::size_t done = 0;
    // Plain ASCII dominates documents: take it eight bytes at a time.
    for (; done + 8 <= remaining; done += 8) {
      std::uint64_t word;
      std::memcpy(&word, source + done, sizeof word);
      if ((word & high_bits) != 0) break;
      word = ascii_lower_word(word);
      std::memcpy(dest + done, &word, sizeof word);
    }
    for (; done < remaining && static_cast<unsigned char>(source[done]) < 0x80; ++done)
      dest[done] = ascii_lower(source[done]);
    at += done;
    written += done;
    if (at == text.size()) break;

    std::size_t length = 0;
    const UChar32 c = next_code_point(text, at, length);
    // Ill-formed bytes (never in a decoded document) are kept as they are.
    std::string_view form;
    if (c < 0 || !table.folded(c, scratch, form)) form = text.substr(at, length);
    std::memcpy(out.data() + written, form.data(), form.size());
    written += form.size();
    at += length;
  }
  out.resize(written);
}

std::string fold(std::string_view text) {
  std::string out;
  append_folded(text, out);
  return out;
}

bool is_blank(std::string_view query) {
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t length = 0;
    const UChar32 c = next_code_point(query, at, length);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
    at += length;
  }
  return true;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

DocumentMatcher::DocumentMatcher(std::string_view query) : query_(fold(query)) {
  UErrorCode status = U_ZERO_ERROR;
  characters_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters_) throw std::runtime_error("no character boundaries");
}

DocumentMatcher::~DocumentMatcher() = default;

DocumentMatches DocumentMatcher::match(std::string_view text) {
  folded_.clear();
  append_folded(text, folded_);
  const std::string_view folded = folded_;
  DocumentMatches matches;
  if (query_.empty()) return matches;

  // Folding keeps every line break where it was, so the line of a match in the folded text is
  // its line in the document; both texts are walked line by line up to the snippets' lines.
  std::size_t folded_line = 0;
  std::size_t text_line = 0;
  std::uint64_t line_number = 1;
  std::uint64_t last_snippet_line = 0;

  std::size_t at = 0;
  while (at + query_.size() <= folded.size()) {
    const std::size_t position = std::string_view(folded).find(query_, at);
    if (position == std::string_view::npos) break;

    if (matches.snippets.size() < search_snippets_per_document) {
      for (;;) {
        const void* newline =
            std::memchr(folded.data() + folded_line, '\n', position - folded_line);
        if (newline == nullptr) break;
        folded_line =
            static_cast<std::size_t>(static_cast<const char*>(newline) - folded.data()) + 1;
        text_line = text.find('\n', text_line) + 1;
        ++line_number;
      }
      if (line_number != last_snippet_line) {
        last_snippet_line = line_number;
        std::size_t line_end = text.find('\n', text_line);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = text.substr(text_line, line_end - text_line);

        // Back from folded offsets to the document's: the match covers every character whose
        // folding it touches, and the marks that follow its last one.
        const std::size_t from = position - folded_line;
        const std::size_t to = from + query_.size();
        std::size_t start = line.size();
        std::size_t end = line.size();
        std::size_t folded_at = 0;
        for (std::size_t i = 0; i < line.size();) {
          std::size_t length = 0;
          const std::size_t grows = folded_length(line, i, length);
          if (start == line.size() && folded_at + grows > from) start = i;
          folded_at += grows;
          i += length;
          if (folded_at >= to) {
            while (i < line.size() && folded_length(line, i, length) == 0) i += length;
            end = i;
            break;
          }
        }
        SearchSnippet cut = snippet(line, start, end);
        cut.line = line_number;
        cut.match_index = matches.count;
        matches.snippets.push_back(std::move(cut));
      }
    }
    ++matches.count;
    at = position + query_.size();
  }
  return matches;
}

SearchSnippet DocumentMatcher::snippet(std::string_view line, std::size_t start, std::size_t end) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
    start = std::min(start, line.size());
    end = std::min(end, line.size());
  }
  // Character boundaries are looked for in a window around the match only: a line can be the
  // whole of a 32 MiB document.
  constexpr std::size_t window_bytes = 16 * characters_in_snippet;
  std::size_t low = start > window_bytes ? start - window_bytes : 0;
  while (low > 0 && (static_cast<unsigned char>(line[low]) & 0xC0) == 0x80) --low;
  std::size_t high = std::min(line.size(), end + window_bytes);
  while (high < line.size() && (static_cast<unsigned char>(line[high]) & 0xC0) == 0x80) ++high;

  UErrorCode status = U_ZERO_ERROR;
  UText* window =
      utext_openUTF8(nullptr, line.data() + low, static_cast<std::int64_t>(high - low), &status);
  characters_->setText(window, status);
  if (U_FAILURE(status)) {
    utext_close(window);
    throw std::runtime_error("no character boundaries");
  }

  std::size_t first = start - low;
  std::size_t taken = 0;
  while (taken < characters_before && first > 0) {
    const std::int32_t previous = characters_->preceding(static_cast<std::int32_t>(first));
    first = previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous);
    ++taken;
  }
  std::size_t last = end - low;
  const std::size_t window_end = high - low;
  for (std::size_t after = 0; after < characters_in_snippet - taken && last < window_end; ++after) {
    const std::int32_t next = characters_->following(static_cast<std::int32_t>(last));
    last = next == icu::BreakIterator::DONE ? window_end : static_cast<std::size_t>(next);
  }
  utext_close(window);
  first += low;
  last += low;

  const bool cut_before = first > 0;
  const bool cut_after = last < line.size();
  if (!cut_before) {
    while (first < start && is_space(line[first])) ++first;
  }
  if (!cut_after) {
    while (last > end && is_space(line[last - 1])) --last;
  }

  SearchSnippet snippet;
  if (cut_before) snippet.text = ellipsis;
  const std::size_t lead = utf16_length(snippet.text);
  snippet.text.append(line.substr(first, last - first));
  if (cut_after) snippet.text += ellipsis;
  snippet.start = lead + utf16_length(line.substr(first, start - first));
  snippet.end = snippet.start + utf16_length(line.substr(start, end - start));
  return snippet;
}

}  // namespace velinor::search
