// The program's entry: checks that the web engine can be loaded, builds the application and
// runs the window until it is closed. `velinor --console` serves the same commands on standard
// input and output without loading GTK at all; `--automation` lets WebKitWebDriver drive the
// window and changes nothing else; `--help` prints the usage; `--` ends the options.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application.h"
#include "command_line.h"
#include "console.h"
#include "velinor/command_table.h"
#include "velinor/host/launch.h"
#include "velinor/workspace_watch.h"

namespace {

constexpr const char* kEngineDownloadPage = "https://webkitgtk.org/";

/// The folder holding the running executable (the host modules sit beside it).
std::string executable_folder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return ".";
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.find_last_of('/'));
}

void* load_module(const std::string& folder, const char* name) {
  return dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Fn>
Fn symbol(void* module, const char* name) {
  return module == nullptr ? nullptr : reinterpret_cast<Fn>(dlsym(module, name));
}

/// The engine could not be loaded: ask whether to open its download page. Ends with 0.
int report_missing_engine(const std::string& folder) {
  using namespace velinor::host;
  void* notice = load_module(folder, kNoticeModuleName);
  const auto ask = symbol<AskRuntimeMissingFn>(notice, kAskRuntimeMissingSymbol);
  const auto open = symbol<OpenUriFn>(notice, kOpenUriSymbol);
  if (ask == nullptr || open == nullptr) {
    std::fputs(
        "O componente WebKitGTK não foi encontrado. Instale o pacote libwebkit2gtk-4.1 "
        "pelo gerenciador de pacotes do sistema e abra o Velinor novamente.\n",
        stderr);
    return 0;
  }
  if (ask()) (void)open(kEngineDownloadPage);  // a browser that does not open is not an error
  return 0;
}

int report_startup_failure(const std::string& folder, const std::string& cause) {
  using namespace velinor::host;
  std::fprintf(stderr, "Não foi possível iniciar o Velinor: %s\n", cause.c_str());
  std::fflush(stderr);
  void* notice = load_module(folder, kNoticeModuleName);
  if (const auto show = symbol<ShowStartupFailedFn>(notice, kShowStartupFailedSymbol)) show();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv, argv + argc);
  const velinor::CommandLine command_line = velinor::parse_command_line(arguments);
  const bool automation = command_line.automation;
  if (command_line.mode == velinor::CommandLine::Mode::help) {
    std::fputs(std::string(velinor::usage_text()).c_str(), stdout);
    return 0;
  }
  if (command_line.mode == velinor::CommandLine::Mode::console) {
    // A reader that goes away must not kill the process mid-reply.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    return velinor::run_console(std::cin, std::cout, command_line.path_index);
  }

  const std::string folder = executable_folder();
  void* host_module = load_module(folder, velinor::host::kHostModuleName);
  const auto run_window =
      symbol<velinor::host::RunWindowFn>(host_module, velinor::host::kRunWindowSymbol);
  if (run_window == nullptr) return report_missing_engine(folder);

  // The long-lived state every command shares, built before the window and its page.
  velinor::Application application(command_line.path_index);

  velinor::host::HostLaunch launch;
  launch.automation = automation;
  launch.make_dispatcher = [&application](velinor::HostServices& host) {
    return std::unique_ptr<velinor::CommandDispatcher>(application.command_table(host));
  };
  launch.record_drop = [&application](const std::vector<std::string>& paths) {
    (void)application.input().record_drop(paths);  // the host writes the event's payload itself
  };

  launch.write_drafts = [&application] { application.drafts().write_pending(); };

  // Lives to the end of the process, like the window that hears from it.
  std::unique_ptr<velinor::WorkspaceWatch> watch;
  launch.watch_workspace = [&application, &watch](velinor::WorkspaceWatch::EventSink deliver) {
    watch = std::make_unique<velinor::WorkspaceWatch>(std::move(deliver));
    application.follow_activations(*watch);
  };

  std::string error;
  if (run_window(launch, error) != 0) return report_startup_failure(folder, error);

  // Work still running on workers is abandoned with the process; nothing of the user's
  // documents is written at exit.
  std::fflush(nullptr);
  std::_Exit(0);
}
