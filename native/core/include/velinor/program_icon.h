#pragma once
// The program's icon: the page's icon.svg, compiled in at build time so that the installed
// program can put it where the desktop looks for icons.
#include <string_view>

namespace velinor {

/// The SVG document's bytes; valid for the life of the program.
[[nodiscard]] std::string_view program_icon_svg();

}  // namespace velinor
