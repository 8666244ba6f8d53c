#pragma once
// The command console: the command table without a window. One JSON request per line in,
// one reply per line out, as tests and scripts drive the program.
#include <cstddef>
#include <istream>
#include <ostream>

namespace velinor {

/// Serves requests from `in` until it ends, then waits for every pending reply and returns
/// the exit status (0). `startup_index` is where the startup path sits among the process's
/// arguments. Requests:
///   {"command": NAME, "args": {...}, "id": ANY}  ->  {"id": ANY, "ok": RESULT}
///                                                    or {"id": ANY, "error": REJECTION}
///   {"drop": [PATHS]}                             ->  {"event": "paths-dropped", "payload":
///   [PATHS]}
/// While a workspace is active, changes made on disk in it arrive unasked as
///   {"event": "workspace-changed", "payload": {"workspaceId", "paths", "rescan", "complete",
///   "warning"}}
/// "id" is optional and echoed as sent; replies come in the order the calls finish. A
/// read_image result is {"base64": "..."}. A line that is not such a request is answered
/// with an error and the console reads on.
int run_console(std::istream& in, std::ostream& out, std::size_t startup_index);

}  // namespace velinor
