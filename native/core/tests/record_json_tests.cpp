/*
 * Checks the JSON text that json_text writes for workspaces, directory pages, command errors and
 * plain strings. It covers key order, null for absent values, the error code names, escaping, and
 * the replacement of ill-formed UTF-8. The string cases also parse each expected text with
 * nlohmann::json and tie each replacement to is_valid_utf8.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velinor/record_json.h"
#include "velinor/text.h"

namespace velinor {
namespace {

DocumentPayload readme() {
  // byteLength counts bytes: "# Ol" is 4, "á" is 2 in UTF-8 and "\n" is 1, for 7.
  return {"docs/README.md", "README.md", "# Olá\n", 7, std::string(64, 'a')};
}

TEST(RecordJson, KeysInTheirOrderAndAbsentValuesAsNull) {
  // The largest 64-bit unsigned id must come out as an exact integer.
  const Workspace bare{18446744073709551615u, "Guia", "/home/ana/Guia", std::nullopt, std::nullopt};
  EXPECT_EQ(json_text(bare),
            R"({"id":18446744073709551615,"name":"Guia","rootPath":"/home/ana/Guia",)"
            R"("initialDocument":null,"warning":null})");

  const Workspace full{3, "Guia", "/g", readme(), "Não foi possível abrir o README: x"};
  EXPECT_EQ(json_text(full),
            R"({"id":3,"name":"Guia","rootPath":"/g","initialDocument":{"path":"docs/README.md",)"
            R"("name":"README.md","content":"# Olá\n","byteLength":7,"revision":")" +
                std::string(64, 'a') +
                R"(","writable":true},"warning":"Não foi possível abrir o README: x"})");

  // nextOffset is null on the last page.
  const DirectoryPage last{{{"a", "a", true}, {"b.md", "a/b.md", false}}, 2, std::nullopt};
  EXPECT_EQ(json_text(last),
            R"({"entries":[{"name":"a","path":"a","isDirectory":true},)"
            R"({"name":"b.md","path":"a/b.md","isDirectory":false}],"total":2,"nextOffset":null})");
  // A page can be empty and still carry a total and the offset of the next page.
  const DirectoryPage first{{}, 401, 200};
  EXPECT_EQ(json_text(first), R"({"entries":[],"total":401,"nextOffset":200})");
}

TEST(RecordJson, CommandErrorCodes) {
  const std::pair<ErrorCode, const char*> cases[] = {
      {ErrorCode::invalid, "invalid"},    {ErrorCode::permission, "permission"},
      {ErrorCode::not_found, "notFound"}, {ErrorCode::conflict, "conflict"},
      {ErrorCode::too_large, "tooLarge"}, {ErrorCode::io, "io"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(json_text(CommandError{code, "m"}),
              std::string(R"({"code":")") + name + R"(","message":"m"})");
  }
}

TEST(RecordJson, StringsAreEscapedAndIllFormedUtf8IsReplaced) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain ascii", R"("plain ascii")"},
      {"aspas \" e barra \\ e / ", R"("aspas \" e barra \\ e / ")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"ção 𝄞 \xE2\x80\xA8", "\"ção 𝄞 \xE2\x80\xA8\""},
      {"a\xff\xfe.md", "\"a\xEF\xBF\xBD\xEF\xBF\xBD.md\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"fim\xE2\x82", "\"fim\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut short at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_text(std::string_view(c.text)), c.json);
    // What is written must read back as JSON.
    EXPECT_FALSE(nlohmann::json::parse(c.json, nullptr, false).is_discarded());
    // None of the inputs holds the replacement bytes itself, so they appear in the output exactly
    // when the input is not valid UTF-8.
    EXPECT_EQ(is_valid_utf8(c.text), c.json.find("\xEF\xBF\xBD") == std::string::npos);
  }
}

TEST(RecordJson, ALargeDocumentReadsBackUnchanged) {
  std::string content;
  // 4u << 20 is 4 MiB; whole numbered lines are appended until the content reaches at least that
  // size.
  for (int i = 0; content.size() < (4u << 20); ++i) {
    content += "Linha " + std::to_string(i) + ": \"citação\"\t\\caminho\\ ✓\n";
  }
  const DocumentPayload document{"a.md", "a.md", content, content.size(), std::string(64, 'f')};
  const auto parsed = nlohmann::json::parse(json_text(document));
  EXPECT_EQ(parsed["content"].get<std::string>(), content);
}

}  // namespace
}  // namespace velinor
