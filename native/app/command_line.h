#pragma once
// The program's own options. Everything after them is the path to open; "--" ends them, so
// that a file named like an option can still be opened.
#include <cstddef>
#include <span>
#include <string_view>

namespace velinor {

struct CommandLine {
  enum class Mode { window, console, help };
  Mode mode = Mode::window;
  bool automation = false;
  /// Where the path to open sits among the process's arguments (the program's own path is
  /// at 0); at or past the end when there is none.
  std::size_t path_index = 1;
};

/// Reads the options at the start of `arguments` (the program's own path first).
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> arguments);

/// What `--help` prints.
[[nodiscard]] std::string_view usage_text();

}  // namespace velinor
