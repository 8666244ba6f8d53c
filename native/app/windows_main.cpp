// The program's entry on Windows. The window comes with the WebView2 host; until then the
// program serves the command console (`Velinor.exe --console`), over the same application
// and command table as the Linux program. Arguments are taken from the UTF-16 command line.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "velinor/platform/process.h"

int wmain(int, wchar_t**) {
  const auto arguments = velinor::platform::process_arguments();
  if (!arguments) {
    std::fputs("Não foi possível iniciar o Velinor: argumentos ilegíveis.\n", stderr);
    return 1;
  }
  const std::vector<std::string_view> views(arguments->begin(), arguments->end());
  const velinor::CommandLine command_line = velinor::parse_command_line(views);
  // Replies are UTF-8 lines ending in "\n" exactly, as on Linux: no text-mode translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (command_line.mode == velinor::CommandLine::Mode::help) {
    std::fputs(std::string(velinor::usage_text()).c_str(), stdout);
    return 0;
  }
  if (command_line.mode == velinor::CommandLine::Mode::console) {
    std::ios::sync_with_stdio(false);
    return velinor::run_console(std::cin, std::cout, command_line.path_index);
  }
  std::fputs("Não foi possível iniciar o Velinor: esta versão para Windows oferece apenas o modo "
             "--console.\n",
             stderr);
  return 1;
}
