// The pure path and text rules of the file service.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../src/file_rules.h"

namespace velinor::files {
namespace {

TEST(PathRules, IllFormedUtf8BecomesReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::string native;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + replacement + "b"},
      {"\xC0\xAF", replacement + replacement},                    // overlong: two units
      {"\xE2\x82", replacement},                                  // truncated: one maximal subpart
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(to_text(c.native), c.text);
  }
}

TEST(DecodeText, EncodingsAndChecksInOrder) {
  const std::string not_utf8 =
      "Formato de texto incompatível. Salve o documento como UTF-8 ou UTF-16 com BOM e tente "
      "novamente.";
  const std::string binary =
      "O arquivo contém dados binários ou UTF-16 sem BOM. Salve-o como UTF-8.";
  const std::string incomplete = "O arquivo UTF-16 está incompleto.";
  const std::string bad_utf16 = "O arquivo contém texto UTF-16 inválido.";
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string bytes;
    std::string text;  // expected text when `failure` is empty
    std::string failure;
  } cases[] = {
      {"empty", "", "", ""},
      {"utf-8", "ol\xC3\xA1\r\nmundo", "ol\xC3\xA1\r\nmundo", ""},
      {"utf-8 with mark", "\xEF\xBB\xBF# T\xC3\xADtulo", "# T\xC3\xADtulo", ""},
      {"mark only", "\xEF\xBB\xBF", "", ""},
      {"utf-16 le mark only", "\xFF\xFE", "", ""},
      {"utf-16 le",
       "\xFF\xFE"
       "A\0\xE9\0"s,
       "A\xC3\xA9", ""},
      {"utf-16 be keeps line breaks", "\xFE\xFF\0A\0\r\0\n"s, "A\r\n", ""},
      {"utf-16 pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", ""},
      {"utf-16 accepts nul", "\xFF\xFE\0\0"s, "\0"s, ""},
      {"utf-16 odd length",
       "\xFF\xFE"
       "abc",
       "", incomplete},
      {"utf-16 lone low surrogate", "\xFF\xFE\x00\xDC"s, "", bad_utf16},
      {"utf-16 high surrogate at end",
       "\xFF\xFE"
       "A\0\x3D\xD8"s,
       "", bad_utf16},
      {"utf-16 high surrogate then letter",
       "\xFF\xFE\x3D\xD8"
       "A\0"s,
       "", bad_utf16},
      {"windows-1252", "caf\xE9", "", not_utf8},
      {"overlong", "\xC0\xAF", "", not_utf8},
      {"encoded surrogate", "\xED\xA0\x80", "", not_utf8},
      {"truncated at end", "abc\xE2\x82", "", not_utf8},
      {"stray continuation",
       "\x80"
       "abc",
       "", not_utf8},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "", not_utf8},
      {"utf-16 without mark", "#\0 \0T\0"s, "", binary},
      {"single zero byte", "\0"s, "", binary},
      {"zero byte after a long ascii run", std::string(40, 'a') + "\0"s, "", binary},
      {"ill-formed wins over an earlier zero byte", "a\0b\xFF"s, "", not_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_text(c.bytes);
    std::string in_place = c.bytes;
    const auto decoded_in_place = decode_text_in_place(in_place);
    std::optional<std::string> storage;
    const auto viewed = decode_text_view(c.bytes, storage);
    if (c.failure.empty()) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error();
      EXPECT_EQ(*decoded, c.text);
      ASSERT_TRUE(decoded_in_place.has_value());
      EXPECT_EQ(in_place, c.text);
      ASSERT_TRUE(viewed.has_value());
      EXPECT_EQ(*viewed, c.text);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.failure);
      ASSERT_FALSE(decoded_in_place.has_value());
      EXPECT_EQ(decoded_in_place.error(), c.failure);
      ASSERT_FALSE(viewed.has_value());
      EXPECT_EQ(viewed.error(), c.failure);
    }
  }
}

TEST(DocumentRevision, IsTheSha256OfTheBytes) {
  EXPECT_EQ(document_revision(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(document_revision("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(document_revision("a\r\n"), document_revision("a\n"));
  const std::string_view pieces[] = {"", "a", "", "bc"};
  EXPECT_EQ(document_revision_of(pieces), document_revision("abc"));
}

}  // namespace
}  // namespace velinor::files
