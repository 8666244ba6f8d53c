// The path rules of the file service on Windows canonical paths: "\" separates, and the root
// is the verbatim drive or share ("\\?\C:\", "\\?\UNC\server\share\").
#include <gtest/gtest.h>

#include <string>

#include "../src/file_rules.h"

namespace velinor::files {
namespace {

TEST(WindowsMarkdownPath, TheExtensionOfTheLastComponent) {
  const struct {
    const char* path;
    bool markdown;
  } cases[] = {
      {R"(\\?\C:\docs\a.md)", true},     {R"(\\?\C:\docs\README.MD)", true},
      {R"(\\?\C:\docs\.md)", false},     {R"(\\?\C:\docs.md\guia)", false},
      {R"(\\?\C:\docs\a.md.txt)", false}, {R"(\\?\UNC\srv\share\x.Md)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_markdown_path(c.path), c.markdown);
  }
}

TEST(WindowsPathRules, InsideIsComponentWiseAndExact) {
  const struct {
    const char* path;
    const char* root;
    bool inside;
  } cases[] = {
      {R"(\\?\C:\Docs)", R"(\\?\C:\Docs)", true},
      {R"(\\?\C:\Docs\a.md)", R"(\\?\C:\Docs)", true},
      {R"(\\?\C:\Docs-old\a.md)", R"(\\?\C:\Docs)", false},
      {R"(\\?\C:\Doc)", R"(\\?\C:\Docs)", false},
      {R"(\\?\C:\)", R"(\\?\C:\Docs)", false},
      {R"(\\?\C:\Windows\win.ini)", R"(\\?\C:\)", true},
      {R"(\\?\C:\)", R"(\\?\C:\)", true},
      {R"(\\?\D:\Docs\a.md)", R"(\\?\C:\)", false},
      // Both sides are canonical, so the case is the one stored on disk: another case is
      // another name.
      {R"(\\?\C:\docs\a.md)", R"(\\?\C:\Docs)", false},
      {R"(\\?\UNC\srv\share\Docs\a.md)", R"(\\?\UNC\srv\share\Docs)", true},
      {R"(\\?\UNC\srv\share2\a.md)", R"(\\?\UNC\srv\share)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.root);
    EXPECT_EQ(is_inside(c.path, c.root), c.inside);
  }
}

TEST(WindowsPathRules, RelativePathsUseSlashesAndRootsKeepTheirWholeText) {
  EXPECT_EQ(relative_path(R"(\\?\C:\Docs)", R"(\\?\C:\Docs)").value(), "");
  EXPECT_EQ(relative_path(R"(\\?\C:\Docs\sub\a.md)", R"(\\?\C:\Docs)").value(), "sub/a.md");
  EXPECT_EQ(relative_path(R"(\\?\C:\Windows\win.ini)", R"(\\?\C:\)").value(), "Windows/win.ini");
  EXPECT_EQ(relative_path(R"(\\?\C:\Docs-old\a.md)", R"(\\?\C:\Docs)").error(),
            "O caminho está fora da pasta aberta.");

  EXPECT_EQ(last_component(R"(\\?\C:\Docs\Guia)"), "Guia");
  EXPECT_EQ(last_component(R"(\\?\C:\)"), R"(\\?\C:\)");
  EXPECT_EQ(last_component(R"(\\?\UNC\srv\share)"), R"(\\?\UNC\srv\share)");

  EXPECT_EQ(parent_length(R"(\\?\C:\Docs\a.md)"), std::string(R"(\\?\C:\Docs)").size());
  EXPECT_EQ(parent_length(R"(\\?\C:\a.md)"), std::string(R"(\\?\C:\)").size());
  EXPECT_EQ(parent_length(R"(\\?\C:\)"), std::string(R"(\\?\C:\)").size());
}

// A Windows name is UTF-16: an unpaired surrogate (WTF-8's three-byte form) is one unit of it
// and becomes one U+FFFD, as a lone byte 0xFF does in a Linux name; other ill-formed bytes,
// which no Windows name can give, are replaced as on Linux.
TEST(WindowsPathRules, EachUnpairedSurrogateIsOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string native;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"a\xED\xA0\x80" "b", "a" + r + "b"},                    // lone high surrogate U+D800
      {"\xED\xBF\xBF", r},                                     // lone low surrogate U+DFFF
      {"\xED\xA0\xBD\xED\xB8\x80", r + r},                    // two lone ones, one after another
      {"\xF0\x9F\x98\x80\xED\xB8\x80", "\xF0\x9F\x98\x80" + r}, // a pair, then a lone low one
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},                        // U+D7FF, just below them
      {"\xED\xA0", r + r},                                      // cut short: not a surrogate
      {"\xE2\xED\xA0\x80", r + r},                              // a cut sequence, then one
      {"a\xFF", "a" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(to_text(c.native), c.text);
  }
}

}  // namespace
}  // namespace velinor::files
