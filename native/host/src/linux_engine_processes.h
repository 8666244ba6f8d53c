#pragma once
// The web engine's helper processes, as Linux shows them in /proc. WebKitGTK starts its web
// content, network and GPU processes as children of the program and offers no call that names
// them or waits for them; the program needs both at exit.
#include <sys/types.h>

#include <vector>

namespace velinor::host {

/// The engine's helper processes this process started that have not ended yet: children whose
/// name starts with "WebKit" and that are not zombies (a zombie has closed all its files).
/// Empty when /proc cannot be read.
[[nodiscard]] std::vector<pid_t> running_engine_helpers();

/// Whether `pid` has ended: gone, or a zombie waiting to be reaped.
[[nodiscard]] bool process_ended(pid_t pid);

}  // namespace velinor::host
