// Folding (case and accents) and lower-casing of every code point, as folder search and the
// listing's order use them. Both builds carry ICU 72 (Debian's package on Linux, the same
// source cross-built for Windows), so each digest below must come out the same on both: a
// difference in any code point shows here, on whichever platform disagrees.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <string>

#include "../src/file_rules.h"
#include "../src/text_search.h"

namespace velinor {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
  return out;
}

template <typename Map>
std::string digest_of_every_code_point(Map map) {
  std::string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all += map(utf8(c));
    all += '\n';
  }
  return files::document_revision(all);
}

TEST(CaseMapping, EveryCodePointFoldsForSearchAsIcu72Does) {
  ASSERT_EQ(U_ICU_VERSION_MAJOR_NUM, 72) << "new ICU: record its digests here";
  EXPECT_EQ(digest_of_every_code_point([](const std::string& s) { return search::fold(s); }),
            "8c4fe6305fc3652c9ebe793ae916e0078d1ad865dcc1eb2f4b3c0f47f2f5de29");
}

TEST(CaseMapping, EveryCodePointLowersAsIcu72Does) {
  ASSERT_EQ(U_ICU_VERSION_MAJOR_NUM, 72) << "new ICU: record its digests here";
  EXPECT_EQ(digest_of_every_code_point([](const std::string& s) {
              std::string lowered;
              icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(
                  lowered);
              return lowered;
            }),
            "df5f2dce2f27c6135470af16d1fb16abb665a21ddc29386b62030008b01a2429");
}

}  // namespace
}  // namespace velinor
