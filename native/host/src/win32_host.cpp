// The host's entry: prepares the thread for COM and WebView2, builds the one window and runs
// it. Every window and WebView2 call runs on this (main) thread; workers reach it only through
// post_to_window().
#include <objbase.h>
#include <windows.h>

#include <exception>
#include <string>

#include "velinor/host/windows_host.h"
#include "win32_window.h"

namespace velinor::host {

int run_window(const HostLaunch& launch, std::string& error) {
  // WebView2 and the common item dialog are apartment-threaded COM on the window's thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
    error = "o COM não pôde ser iniciado";
    return 1;
  }
  try {
    // Lives until the process ends: workers still running may post to it.
    auto* window = new Window(launch);
    if (auto failure = window->build()) {
      error = *failure;
      return 1;
    }
    if (auto failure = window->run()) {
      error = *failure;
      return 1;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return 1;
  }
  return 0;
}

}  // namespace velinor::host
