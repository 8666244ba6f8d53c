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

}  // namespace
}  // namespace velinor::files
