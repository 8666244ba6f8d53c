// The program's entry on Windows: a GUI program (no console window of its own) that checks for
// the WebView2 runtime, builds the application and runs the window until it is closed.
// `Velinor.exe --console` serves the same command table on standard input and output for tests
// and scripts; `--help` prints the usage. Arguments are taken from the UTF-16 command line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "command_line.h"
#include "console.h"
#include "window_launch.h"
#include "velinor/host/windows_host.h"
#include "velinor/platform/process.h"

namespace {

constexpr const char* kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

/// A GUI program gets the standard handles its starter passed (pipes, files); started from a
/// console window without them, it borrows that console so that --console and --help still
/// talk to the user there.
void connect_standard_streams() {
  const bool has_output = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr &&
                          GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
  if (!has_output && AttachConsole(ATTACH_PARENT_PROCESS)) {
    (void)std::freopen("CONIN$", "r", stdin);
    (void)std::freopen("CONOUT$", "w", stdout);
    (void)std::freopen("CONOUT$", "w", stderr);
  }
  // Replies are UTF-8 lines ending in "\n" exactly, as on Linux: no text-mode translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

int report_startup_failure(const std::string& cause) {
  std::fprintf(stderr, "Não foi possível iniciar o Velinor: %s\n", cause.c_str());
  std::fflush(stderr);
  velinor::host::show_startup_failed();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The start-up failure's line ends in "\n" exactly, as on Linux.
  _setmode(_fileno(stderr), _O_BINARY);
  const auto arguments = velinor::platform::process_arguments();
  if (!arguments) return report_startup_failure("argumentos ilegíveis");
  const std::vector<std::string_view> views(arguments->begin(), arguments->end());
  const velinor::CommandLine command_line = velinor::parse_command_line(views);
  if (command_line.mode == velinor::CommandLine::Mode::help) {
    connect_standard_streams();
    std::fputs(std::string(velinor::usage_text()).c_str(), stdout);
    return 0;
  }
  if (command_line.mode == velinor::CommandLine::Mode::console) {
    connect_standard_streams();
    std::ios::sync_with_stdio(false);
    return velinor::run_console(std::cin, std::cout, command_line.path_index);
  }

  if (!velinor::host::webview2_runtime_available()) {
    // A browser that does not open is not an error: the answer was given.
    if (velinor::host::ask_runtime_missing())
      (void)velinor::host::open_in_browser(kRuntimeDownloadPage);
    return 0;
  }

  // The long-lived state every command shares, built before the window and its page.
  velinor::Application application(command_line.path_index);
  velinor::WindowLaunch window(application);

  std::string error;
  if (velinor::host::run_window(window.launch(), error) != 0) return report_startup_failure(error);

  // Work still running on workers is abandoned with the process; nothing of the user's
  // documents is written at exit.
  std::fflush(nullptr);
  std::_Exit(0);
}
