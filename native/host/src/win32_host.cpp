// The host's entry: prepares the thread for COM and WebView2, builds the one window and runs
// it. Every window and WebView2 call runs on this (main) thread; workers reach it only through
// post_to_window().
#include <objbase.h>
#include <windows.h>

#include <exception>
#include <string>
#include <utility>

#include "velinor/host/windows_host.h"
#include "win32_window.h"

namespace velinor::host {
namespace {

/// A window destroyed by a failure leaves the loop's end (WM_QUIT) in the thread's queue; the
/// start-up-failed message box that follows would take it as its own end and vanish at once.
int failed(std::string& error, std::string cause) {
  error = std::move(cause);
  MSG quit;
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  return 1;
}

}  // namespace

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
      window->destroy();
      return failed(error, *failure);
    }
    if (auto failure = window->run()) return failed(error, *failure);
  } catch (const std::exception& e) {
    return failed(error, e.what());
  }
  return 0;
}

}  // namespace velinor::host
