// The host module's entry: prepares the process for the toolkit, builds the one window and runs
// it. Every GTK and WebKit call of the module runs on the window's (main) thread; workers reach
// it only through post_to_window().
#include <gtk/gtk.h>
#include <sys/prctl.h>

#include <csignal>
#include <exception>
#include <string>

#include "gtk_automation.h"
#include "gtk_session.h"
#include "gtk_window.h"
#include "velinor/host/launch.h"

extern "C" __attribute__((visibility("default"))) int velinor_host_run_window(
    const velinor::host::HostLaunch& launch, std::string& error) {
  using velinor::host::Window;
  if (launch.automation) {
    // The WebDriver launched us; do not outlive it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
  }
  velinor::host::use_portuguese_toolkit_texts();
  velinor::host::skip_unreachable_session_bus();
  g_set_prgname("br.local.velinor");
  g_set_application_name("Velinor");
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "não há uma tela gráfica disponível";
    return 1;
  }
  // The engine's overlay scrollbars appear with every document shown and every scroll, then
  // fade out over about three seconds, each frame of it repainting the window on the processor
  // in both the page's process and ours. Classic scrollbars (thin, as the page styles them)
  // stay still, and the program goes quiet once the document is on screen.
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
  velinor::host::automation_mark(launch.automation, "host-ready");
  try {
    // Lives until the process ends: workers still running may post to it.
    auto* window = new Window(launch);
    if (auto failure = window->build()) {
      error = *failure;
      return 1;
    }
    window->run();
  } catch (const std::exception& e) {
    error = e.what();
    return 1;
  }
  return 0;
}
