#pragma once
// How commands and events travel between the page and the window: commands are POSTs to
// "/ipc/<command>" on the page's own origin, answered with an HTTP status and body; events are
// calls of window.velinorHost.emit made from native code. Free of GTK for testing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/command_dispatcher.h"

namespace velinor::host {

inline constexpr std::string_view kCommandPathPrefix = "/ipc/";

/// The command named by a request path, or std::nullopt when the path is not a command path.
[[nodiscard]] std::optional<std::string_view> command_from_path(std::string_view path);

/// An HTTP answer for the page's fetch.
struct HttpAnswer {
  int status;
  std::string content_type;
  std::string body;
};

/// 200 with the JSON result or raw bytes, 400 with the JSON rejection value.
[[nodiscard]] HttpAnswer answer_for(CommandReply reply);
/// 404 for a name that is not one of the commands.
[[nodiscard]] HttpAnswer unknown_command(std::string_view name);
/// 405 for a command path reached without POST.
[[nodiscard]] HttpAnswer method_not_allowed(std::string_view name);
/// 400 when the request's body could not be read.
[[nodiscard]] HttpAnswer unreadable_request(std::string_view name);

/// Script that delivers one event to the page's listeners. `payload_json` is JSON text, or
/// empty for an event without payload. The script's value is the number of listeners reached.
[[nodiscard]] std::string emit_script(std::string_view event, std::string_view payload_json);

/// The payload of "paths-dropped": a JSON array of the paths in drop order, or std::nullopt
/// when one of them is not valid UTF-8 (such a drop is not announced).
[[nodiscard]] std::optional<std::string> dropped_paths_json(const std::vector<std::string>& paths);

/// Hands a drop to `record`, every drop, also one with nothing usable in it (the paths of an
/// earlier drop must not stay openable behind it), and answers the "paths-dropped" payload to
/// announce, or std::nullopt when the page has nothing to open. A failed recording shows up when
/// the page asks to open the path; the event still goes.
[[nodiscard]] std::optional<std::string> take_drop(
    const std::function<void(const std::vector<std::string>&)>& record,
    const std::vector<std::string>& paths);

/// The script injected at document start in the top frame: defines window.velinorHost, which
/// names the platform ("linux" or "windows") for the page's texts.
[[nodiscard]] std::string host_bridge_script(std::string_view platform = "linux");

/// What the Windows host's script posts with the files of a drop: WebView2's own child window
/// takes drops from Explorer, so the page hands the files over with
/// chrome.webview.postMessageWithAdditionalObjects, and the host reads their paths.
inline constexpr std::string_view kDropMessage = "velinor:paths-dropped";

/// Injected only under --automation: records script executions (dialogs, errors, content
/// policy violations) and the first painted document heading, for the end-to-end tests and
/// the start-up benchmark.
[[nodiscard]] std::string_view automation_probe_script();

}  // namespace velinor::host
