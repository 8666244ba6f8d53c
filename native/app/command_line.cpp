/*
 * Scans the arguments after the program's own path, taking out only the three options it knows and
 * stopping at the first other argument, or just past "--". The index where scanning stops is where
 * the path to open begins.
 */
#include "command_line.h"

namespace velinor {

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  CommandLine line;
  // Starts at 1 because arguments[0] is the program's own path. An empty span, or one holding only
  // that path, leaves path_index at 1, past the end.
  std::size_t at = 1;
  for (; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    if (argument == "--") {
      // Steps past "--" before leaving, so path_index names the argument after it, even when that
      // argument is itself "--".
      ++at;
      break;
    }
    if (argument == "--help") {
      line.mode = CommandLine::Mode::help;
    } else if (argument == "--console") {
      // Only window turns into console, so --help wins in either order: "--console --help" and
      // "--help --console" both end in help.
      if (line.mode == CommandLine::Mode::window) line.mode = CommandLine::Mode::console;
    } else if (argument == "--automation") {
      line.automation = true;
    } else {
      // Anything else is the path, as it always was: only our own options are taken out.
      break;
    }
  }
  line.path_index = at;
  return line;
}

std::string_view usage_text() {
  return "Uso: velinor [--automation] [--] [PASTA-OU-ARQUIVO]\n"
         "     velinor --console [--] [PASTA-OU-ARQUIVO]\n"
         "     velinor --help\n"
         "\n"
         "Abre no Velinor a pasta ou o documento Markdown indicado (um documento abre a sua\n"
         "pasta). Sem caminho, a janela mostra a tela inicial.\n"
         "\n"
         "Opções:\n"
         "  --console     atende aos comandos do programa sem janela: uma requisição JSON por\n"
         "                linha na entrada padrão, uma resposta por linha na saída padrão\n"
         "  --automation  permite que o WebKitWebDriver controle a janela (testes automáticos)\n"
         "  --help        mostra esta ajuda e termina\n"
         "  --            encerra as opções: o argumento seguinte é sempre o caminho, mesmo que\n"
         "                comece com \"-\" (por exemplo, velinor -- --console abre o arquivo ou\n"
         "                a pasta chamada --console)\n";
}

}  // namespace velinor
