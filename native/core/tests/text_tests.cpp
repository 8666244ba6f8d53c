// The shared UTF-8 and ASCII letter-case rules.
#include <gtest/gtest.h>

#include <string>

#include "velinor/text.h"

namespace velinor {
namespace {

// Each case pairs bytes with the code points they must decode to. Every ill-formed maximal subpart
// gives one U+FFFD, so "\xE0\x80\xAF" gives three: 0x80 cannot follow E0, so each byte stands
// alone.
TEST(Utf8, IllFormedInputBecomesOneReplacementPerMaximalSubpart) {
  const struct {
    const char* name;
    std::string bytes;
    std::u32string code_points;
  } cases[] = {
      {"empty", "", U""},
      {"lone continuation", "\x80", U"\uFFFD"},
      {"two continuations", "\x80\xBF", U"\uFFFD\uFFFD"},
      {"C0 and C1 never lead", "\xC0\xAF\xC1\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 and above never lead", "\xF5\x80\xFF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated three bytes, then ASCII", "\xE2\x82" "A", U"\uFFFDA"},
      {"truncated four bytes at the end", "\xF0\x9F\x98", U"\uFFFD"},
      {"new lead inside a sequence", "\xE2\xC3\xA9", U"\uFFFD\u00E9"},
      // Unicode's own worked example of maximal subparts.
      {"mixed", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8(c.bytes), c.code_points);
    // Validity comes from the expected decoding: the input is valid exactly when no U+FFFD is
    // expected. This holds because no case spells a real U+FFFD in its bytes.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.code_points.find(U'\uFFFD') == std::u32string::npos);
    std::string expected_text;
    // The expected repaired text is built by re-encoding the expected code points. So
    // with_replacement_characters must agree with append_utf8 byte for byte.
    for (const char32_t code_point : c.code_points) append_utf8(expected_text, code_point);
    EXPECT_EQ(with_replacement_characters(c.bytes), expected_text);
  }
}

// The cases sit at the first and last code point of each encoded length, from one to four bytes.
// They also sit on either side of the surrogate range, which 0xD7FF and 0xE000 straddle.
TEST(Utf8, EveryLengthRoundTripsAtItsBoundaries) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFEFF, "\xEF\xBB\xBF"},  // a byte-order mark is a character like any other
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // The code point is traced as an unsigned number.
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::string written;
    append_utf8(written, c.code_point);
    EXPECT_EQ(written, c.bytes);
    // Decoding from offset 0 must take the whole encoding in one step, so the length equals the
    // byte count, for example 4 for U+10000.
    const Utf8Step step = decode_utf8_at(c.bytes, 0);
    EXPECT_TRUE(step.well_formed);
    EXPECT_EQ(step.code_point, c.code_point);
    EXPECT_EQ(step.length, c.bytes.size());
    EXPECT_TRUE(is_valid_utf8(c.bytes));
  }
}

TEST(AsciiCase, OnlyAsciiCapitalsChange) {
  // Only A to Z change. '@', '[', '`' and '{' sit just outside the two letter ranges, so they stay
  // as they are.
  EXPECT_EQ(to_ascii_lower("README.Md @[`{ 09"), "readme.md @[`{ 09");
  // Non-ASCII bytes (here É and a lone 0xC9) are never touched.
  EXPECT_EQ(to_ascii_lower("\xC3\x89TICA\xC9"), "\xC3\x89tica\xC9");
  EXPECT_EQ(ascii_lower(U'\u00C9'), U'\u00C9');
  EXPECT_EQ(ascii_lower(U'Z'), U'z');
}

// Only the first text is folded; the second is assumed to be lower case already. That is why
// "readme.md" against "README.MD" is unequal.
TEST(AsciiCase, ComparisonsAgainstALowerCaseText) {
  const struct {
    const char* text;
    const char* lower;
    bool equal;
    bool ends_with;
  } cases[] = {
      {"README.MD", "readme.md", true, true},
      {"Readme.md", "readme.md", true, true},
      {"readme.md", "README.MD", false, false},  // the second text is taken as written
      {"readme.m", "readme.md", false, false},
      {"guia.HTML", ".html", false, true},
      {"html", ".html", false, false},
      {"", "", true, true},
      {"\xC3\x89", "\xC3\xA9", false, false},  // É is not an ASCII capital
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.lower);
    EXPECT_EQ(equals_ignoring_ascii_case(c.text, c.lower), c.equal);
    EXPECT_EQ(ends_with_ignoring_ascii_case(c.text, c.lower), c.ends_with);
  }
}

}  // namespace
}  // namespace velinor
