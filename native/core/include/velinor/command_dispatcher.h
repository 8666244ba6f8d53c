#pragma once
// How the host bridge and the command console reach the commands: a CommandDispatcher takes a
// command's name and its raw arguments and settles exactly one reply. Neither side knows
// anything about individual commands; the command table (command_table.h) is the dispatcher.
#include <functional>
#include <string>
#include <string_view>

namespace velinor {

/// The single outcome of one call, ready for the transport.
struct CommandReply {
  enum class Kind {
    result,     ///< `body` is the JSON text of the result ("null" for commands without one)
    bytes,      ///< `body` holds raw bytes (read_image only)
    rejection,  ///< `body` is the JSON text of the rejection: a string, or a CommandError object
  };
  Kind kind;
  std::string body;
};

/// Settles one call. Runs exactly once per dispatched call, on a worker thread; the host
/// bridge posts it to the window's thread before it touches the page.
using ReplySink = std::function<void(CommandReply)>;

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  /// True when `name` is one of the commands (exact match).
  [[nodiscard]] virtual bool has(std::string_view name) const = 0;
  /// Starts the call and returns at once; `settle` runs exactly once, on a worker thread.
  /// `args_json` is the raw text the page sent; it is examined only by the command layer.
  virtual void dispatch(std::string_view name, std::string args_json, ReplySink settle) = 0;
};

}  // namespace velinor
