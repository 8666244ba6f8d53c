#include <gtest/gtest.h>

#include "velinor/record_json.h"

namespace velinor {
namespace {

DocumentPayload readme() { return {"docs/README.md", "README.md", "# Olá\n", 7, std::string(64, 'a')}; }

TEST(RecordJson, KeysInTheirOrderAndAbsentValuesAsNull) {
  const Workspace bare{18446744073709551615u, "Guia", "/home/ana/Guia", std::nullopt, std::nullopt};
  EXPECT_EQ(json_text(to_json(bare)),
            R"({"id":18446744073709551615,"name":"Guia","rootPath":"/home/ana/Guia",)"
            R"("initialDocument":null,"warning":null})");

  const Workspace full{3, "Guia", "/g", readme(), "Não foi possível abrir o README: x"};
  EXPECT_EQ(json_text(to_json(full)),
            R"({"id":3,"name":"Guia","rootPath":"/g","initialDocument":{"path":"docs/README.md",)"
            R"("name":"README.md","content":"# Olá\n","byteLength":7,"revision":")" +
                std::string(64, 'a') +
                R"("},"warning":"Não foi possível abrir o README: x"})");

  const DirectoryPage last{{{"a", "a", true}, {"b.md", "a/b.md", false}}, 2, std::nullopt};
  EXPECT_EQ(json_text(to_json(last)),
            R"({"entries":[{"name":"a","path":"a","isDirectory":true},)"
            R"({"name":"b.md","path":"a/b.md","isDirectory":false}],"total":2,"nextOffset":null})");
  const DirectoryPage first{{}, 401, 200};
  EXPECT_EQ(json_text(to_json(first)), R"({"entries":[],"total":401,"nextOffset":200})");
}

TEST(RecordJson, CommandErrorCodes) {
  const std::pair<ErrorCode, const char*> cases[] = {
      {ErrorCode::invalid, "invalid"},     {ErrorCode::permission, "permission"},
      {ErrorCode::not_found, "notFound"},  {ErrorCode::conflict, "conflict"},
      {ErrorCode::too_large, "tooLarge"},  {ErrorCode::io, "io"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(json_text(to_json(CommandError{code, "m"})),
              std::string(R"({"code":")") + name + R"(","message":"m"})");
  }
}

TEST(RecordJson, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  DocumentPayload document = readme();
  document.name = "a\xff\xfe.md";
  std::string text;
  ASSERT_NO_THROW(text = json_text(to_json(document)));
  EXPECT_NE(text.find("\"name\":\"a\xEF\xBF\xBD\xEF\xBF\xBD.md\""), std::string::npos) << text;
}

}  // namespace
}  // namespace velinor
