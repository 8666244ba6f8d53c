/*
 * Builds the text that crosses between page and window: command names from request paths, HTTP
 * answers from command replies and failures, and JavaScript that calls window.velinorHost.emit.
 * host_bridge_script defines velinorHost at document start. Until that object exists, an emit
 * script reaches nobody and evaluates to 0. Error bodies are JSON strings built through
 * json_string. Drops are recorded first and only then turned into the JSON array announced to the
 * page.
 */
#include "bridge_protocol.h"

#include <nlohmann/json.hpp>

namespace velinor::host {
namespace {

// error_handler_t::replace turns invalid UTF-8 into U+FFFD instead of letting dump throw
// type_error. With ensure_ascii false, the Portuguese messages keep their accented letters as
// UTF-8.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// For example, "/ipc/open" gives "open", while "/ipc/" and "/ipc/a/b" give nullopt. The result is
// a view into `path`, so it must not outlive the caller's string.
std::optional<std::string_view> command_from_path(std::string_view path) {
  if (!path.starts_with(kCommandPathPrefix)) return std::nullopt;
  path.remove_prefix(kCommandPathPrefix.size());
  if (path.empty() || path.find('/') != std::string_view::npos) return std::nullopt;
  return path;
}

// rejection breaks out of the switch, and any kind not listed also reaches the 400 answer below.
HttpAnswer answer_for(CommandReply reply) {
  switch (reply.kind) {
    case CommandReply::Kind::result:
      return {200, "application/json", std::move(reply.body)};
    case CommandReply::Kind::bytes:
      return {200, "application/octet-stream", std::move(reply.body)};
    case CommandReply::Kind::rejection:
      break;
  }
  return {400, "application/json", std::move(reply.body)};
}

// The body is a JSON string, so the page can parse every error answer the same way as a rejection.
HttpAnswer unknown_command(std::string_view name) {
  return {404, "application/json", json_string("Comando desconhecido: " + std::string(name) + ".")};
}

HttpAnswer method_not_allowed(std::string_view name) {
  return {405, "application/json",
          json_string("O comando " + std::string(name) + " só aceita chamadas POST.")};
}

HttpAnswer unreadable_request(std::string_view name) {
  return {400, "application/json",
          json_string("Não foi possível ler a chamada do comando " + std::string(name) + ".")};
}

// payload_json is inserted verbatim and must already be valid JSON. For example,
// emit_script("drag-enter", "") gives a call of h.emit("drag-enter") with no second argument.
std::string emit_script(std::string_view event, std::string_view payload_json) {
  std::string script = "(() => { const h = window.velinorHost; return h ? h.emit(";
  script += json_string(event);
  if (!payload_json.empty()) {
    script += ", ";
    script += payload_json;
  }
  script += ") : 0; })()";
  return script;
}

// Dumping with the default strict handler throws type_error on invalid UTF-8. Here that means the
// whole drop is not announced rather than announced with altered names.
std::optional<std::string> dropped_paths_json(const std::vector<std::string>& paths) {
  try {
    return nlohmann::json(paths).dump();
  } catch (const nlohmann::json::type_error&) {
    return std::nullopt;  // a name that is not valid UTF-8
  }
}

std::optional<std::string> take_drop(
    const std::function<void(const std::vector<std::string>&)>& record,
    const std::vector<std::string>& paths) {
  // Recording comes before the empty check, so an empty drop still replaces the paths of an
  // earlier one.
  try {
    record(paths);
  } catch (...) {
    // Seen when the page asks to open the path.
  }
  // A non-empty drop can still answer nullopt when a name is not valid UTF-8, after it has been
  // recorded.
  if (paths.empty()) return std::nullopt;
  return dropped_paths_json(paths);
}

namespace {

// WebView2 delivers drops to the page, not to the window: the drag notifications come from the
// page's own events, and the files go to the host with their paths attached.
constexpr std::string_view kWindowsDropForwarding = R"js(
  const webview = window.chrome && window.chrome.webview;
  if (webview && typeof webview.postMessageWithAdditionalObjects === "function") {
    let depth = 0;
    const carriesFiles = (e) => !!e.dataTransfer && Array.from(e.dataTransfer.types || []).includes("Files");
    document.addEventListener("dragenter", (e) => {
      if (carriesFiles(e) && depth++ === 0) host.emit("drag-enter");
    }, true);
    document.addEventListener("dragleave", (e) => {
      if (!carriesFiles(e) || depth === 0) return;
      if (--depth === 0) host.emit("drag-leave");
    }, true);
    document.addEventListener("dragover", (e) => { if (carriesFiles(e)) e.preventDefault(); }, true);
    document.addEventListener("drop", (e) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth = 0;
      host.emit("drag-drop");
      webview.postMessageWithAdditionalObjects(DROP_MESSAGE, e.dataTransfer.files);
    }, true);
  }
)js";

}  // namespace

// emit iterates a copy of the set, so a listener that unsubscribes during emit does not skip the
// others. A throwing listener is rethrown in a microtask and does not stop the rest. The object is
// frozen and defined non-enumerable on window.
std::string host_bridge_script(std::string_view platform) {
  std::string script = R"js((() => {
  "use strict";
  const listeners = new Map();
  const host = {
    platform: PLATFORM,
    on(eventName, listener) {
      if (typeof listener !== "function") throw new TypeError("listener must be a function");
      let set = listeners.get(eventName);
      if (!set) listeners.set(eventName, (set = new Set()));
      set.add(listener);
      return () => { set.delete(listener); };
    },
    emit(eventName, payload) {
      const set = listeners.get(eventName);
      if (!set) return 0;
      for (const listener of [...set]) {
        try { listener(payload); } catch (error) { queueMicrotask(() => { throw error; }); }
      }
      return set.size;
    },
  };
  Object.defineProperty(window, "velinorHost", { value: Object.freeze(host), enumerable: false });
DROPS})();)js";
  // find's position is used directly, so each placeholder must appear in the template. 8 and 5 are
  // the lengths of "PLATFORM" and "DROPS".
  script.replace(script.find("PLATFORM"), 8, json_string(platform));
  std::string drops;
  // On other platforms DROPS becomes empty text. On Windows, a depth counter over nested
  // dragenter/dragleave makes drag-enter and drag-leave fire once per entry and exit of the
  // document.
  if (platform == "windows") {
    drops = kWindowsDropForwarding;
    // 12 is the length of "DROP_MESSAGE". The message is inserted as a quoted JS string.
    drops.replace(drops.find("DROP_MESSAGE"), 12, json_string(kDropMessage));
  }
  script.replace(script.find("DROPS"), 5, drops);
  return script;
}

// Wraps fetch to record the URL, the start time and the duration, rounded to ms. alert, confirm
// and prompt are only logged and return undefined, while print still runs. When the first element
// with an id starting "doc-heading-" appears, the probe waits two animation frames. It then posts
// the page's marks and the paint time through the velinorAutomation handler, ignoring failures
// when that handler is absent.
std::string_view automation_probe_script() {
  return R"js((() => {
  "use strict";
  const probe = { executions: [], violations: [], errors: [], calls: [], firstDocumentPaint: null };
  Object.defineProperty(window, "__velinorAutomation", { value: probe });
  const originalFetch = window.fetch;
  window.fetch = function (input, init) {
    const started = performance.now();
    const settle = () => probe.calls.push([String(input), Math.round(started), Math.round(performance.now() - started)]);
    const reply = originalFetch.call(this, input, init);
    reply.then(settle, settle);
    return reply;
  };
  for (const name of ["alert", "confirm", "prompt", "print"]) {
    const original = window[name];
    window[name] = function (...args) {
      probe.executions.push(name + ": " + String(args[0]));
      return name === "print" ? original.apply(window, args) : undefined;
    };
  }
  document.addEventListener("securitypolicyviolation", (e) => {
    probe.violations.push(e.violatedDirective + " " + e.blockedURI);
  });
  window.addEventListener("error", (e) => { probe.errors.push(String(e.message)); });
  window.addEventListener("unhandledrejection", (e) => { probe.errors.push(String(e.reason)); });
  // Moments the start-up benchmark reads: the window's own log line carries each of them.
  const mark = (name, at) => {
    try { window.webkit.messageHandlers.velinorAutomation.postMessage({ kind: "mark", name, at }); } catch {}
  };
  const paintTime = () => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now()))));
  document.addEventListener("DOMContentLoaded", () => mark("page-ready", performance.timeOrigin + performance.now()));
  const observer = new MutationObserver(() => {
    if (!document.querySelector('[id^="doc-heading-"]')) return;
    observer.disconnect();
    paintTime().then((t) => {
      probe.firstDocumentPaint = performance.timeOrigin + t;
      // The page's own marks on its way there (script start, answers, conversion).
      for (const entry of performance.getEntriesByType("mark")) mark(entry.name, performance.timeOrigin + entry.startTime);
      mark("first-document-painted", probe.firstDocumentPaint);
    });
  });
  observer.observe(document, { childList: true, subtree: true });
})();)js";
}

}  // namespace velinor::host
