#include "gtk_signals.h"

#include <glib-unix.h>

#include <csignal>
#include <memory>

namespace velinor::host {

namespace {

struct SignalEnd {
  std::function<void()> end;
  bool ended = false;
};

}  // namespace

void end_on_signals(std::function<void()> end) {
  // Lives to the end of the process, as the sources that point to it.
  auto* shared = new SignalEnd{std::move(end)};
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        number,
        +[](gpointer data) noexcept -> gboolean {
          auto* state = static_cast<SignalEnd*>(data);
          if (!state->ended) {
            state->ended = true;
            state->end();
          }
          return G_SOURCE_REMOVE;
        },
        shared);
  }
}

}  // namespace velinor::host
