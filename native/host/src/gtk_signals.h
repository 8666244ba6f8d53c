#pragma once
// The ends the window hears of as signals: a kill, a logout or shutdown (SIGTERM), Ctrl+C in a
// terminal (SIGINT), a closed terminal or session (SIGHUP).
#include <functional>

namespace velinor::host {

/// From now on SIGTERM, SIGINT and SIGHUP run `end` on the window's thread, once, instead of
/// ending the process at once (GLib takes the signal in a handler that only wakes the loop).
/// A second signal of the same kind then ends the process as the system would.
void end_on_signals(std::function<void()> end);

}  // namespace velinor::host
