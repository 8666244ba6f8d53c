#include "gtk_main_thread.h"

#include <glib.h>

#include <utility>

namespace velinor::host {

void post_to_window(std::function<void()> job) {
  auto* boxed = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) noexcept -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(data);
        try {
          (*fn)();
        } catch (...) {
          // A failing job must not take the event loop down; its waiter reports the failure.
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace velinor::host
