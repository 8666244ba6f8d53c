// The path rules of the file service on POSIX canonical paths ("/" separates, "/" is the root).
#include <gtest/gtest.h>

#include <string>

#include "../src/file_rules.h"

namespace velinor::files {
namespace {

TEST(MarkdownPath, ExtensionIsMdInAnyLetterCase) {
  const struct {
    const char* path;
    bool markdown;
  } cases[] = {
      {"/docs/a.md", true},     {"/docs/README.MD", true},
      {"/docs/guia.Md", true},  {"/docs/x.mD", true},
      {"a.b.md", true},         {"/docs/.md", false},
      {"/docs/..md", true},     {"/docs/guia.markdown", false},
      {"/docs/a.mdx", false},   {"/docs/md", false},
      {"/docs.md/guia", false}, {"/docs/a.md.txt", false},
      {"/docs/a.", false},      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_markdown_path(c.path), c.markdown);
  }
}

TEST(PathRules, InsideIsComponentWise) {
  const struct {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {"/docs", "/docs", true}, {"/docs/a.md", "/docs", true}, {"/docs-old/a.md", "/docs", false},
      {"/doc", "/docs", false}, {"/", "/docs", false},         {"/etc/passwd", "/", true},
      {"/", "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.root);
    EXPECT_EQ(is_inside(c.path, c.root), c.inside);
  }
}

TEST(PathRules, RelativePathAndNames) {
  EXPECT_EQ(relative_path("/docs", "/docs").value(), "");
  EXPECT_EQ(relative_path("/docs/sub/a.md", "/docs").value(), "sub/a.md");
  EXPECT_EQ(relative_path("/etc/hosts", "/").value(), "etc/hosts");
  EXPECT_EQ(relative_path("/docs/\xE9t\xE9.md", "/docs").value(), "\xEF\xBF\xBDt\xEF\xBF\xBD.md");
  EXPECT_EQ(relative_path("/docs-old/a.md", "/docs").error(),
            "O caminho está fora da pasta aberta.");

  EXPECT_EQ(last_component("/docs/Guia"), "Guia");
  EXPECT_EQ(last_component("/"), "/");
}

// A name's bytes that UTF-8 forbids are replaced part by part, as the Encoding Standard
// decodes: the three bytes of an encoded surrogate are three ill-formed parts.
TEST(PathRules, ASurrogateInANameIsThreeIllFormedBytes) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(to_text("a\xED\xA0\x80" "b"), "a" + replacement + replacement + replacement + "b");
}

}  // namespace
}  // namespace velinor::files
