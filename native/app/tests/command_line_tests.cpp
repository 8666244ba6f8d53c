// The program's options: where they end and where the path to open begins.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "command_line.h"

namespace velinor {
namespace {

// Each case gives the arguments, the program's name first, and the mode, automation flag and path
// index the parser must return. The index is where scanning stopped: 1 when a path or nothing
// follows the name, 2 after one option.
TEST(CommandLine, OptionsEndAtThePathOrAtDoubleDash) {
  using Mode = CommandLine::Mode;
  const struct {
    std::vector<std::string_view> arguments;
    Mode mode;
    bool automation;
    std::size_t path_index;
  } cases[] = {
      {{"velinor"}, Mode::window, false, 1},
      {{"velinor", "docs"}, Mode::window, false, 1},
      {{"velinor", "docs", "--console"}, Mode::window, false, 1},
      {{"velinor", "--", "--console"}, Mode::window, false, 2},
      {{"velinor", "--", "--"}, Mode::window, false, 2},
      {{"velinor", "--console", "docs"}, Mode::console, false, 2},
      {{"velinor", "--console", "--", "--help"}, Mode::console, false, 3},
      {{"velinor", "--automation", "docs"}, Mode::window, true, 2},
      {{"velinor", "--automation", "--", "--automation"}, Mode::window, true, 3},
      {{"velinor", "--help"}, Mode::help, false, 2},
      {{"velinor", "--console", "--help"}, Mode::help, false, 3},
      {{"velinor", "-x.md"}, Mode::window, false, 1},  // not ours: a path, as before
  };
  for (const auto& c : cases) {
    std::string shown;
    // Joins the arguments into one line, so a failing expectation shows which case it came from.
    for (const auto a : c.arguments) shown.append(a).append(" ");
    SCOPED_TRACE(shown);
    const CommandLine line = parse_command_line(c.arguments);
    EXPECT_EQ(line.mode, c.mode);
    EXPECT_EQ(line.automation, c.automation);
    EXPECT_EQ(line.path_index, c.path_index);
  }
}

}  // namespace
}  // namespace velinor
