// The desktop window: a GTK 3 window hosting one WebKitGTK view that shows the embedded page
// from velinor://localhost/, carries commands to the command table and events back, and keeps
// the window's geometry between runs. Every GTK and WebKit call here runs on the window's
// (main) thread; workers reach it only through post_to_window().
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/prctl.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_protocol.h"
#include "gobject_ptr.h"
#include "linux_engine_processes.h"
#include "page_assets.h"
#include "velinor/host/launch.h"
#include "window_state.h"

namespace velinor::host {
namespace {

constexpr const char* kAppId = "br.local.velinor";
constexpr const char* kWindowLabel = "main";
constexpr const char* kProductName = "Velinor";
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 850;
constexpr int kMinWidth = 720;
constexpr int kMinHeight = 520;
/// How long a window manager may take to apply a restored geometry before recording resumes.
constexpr guint kRestoreSettleMs = 3000;
/// How long the window's geometry must stay still before it is recorded.
constexpr guint kConfigureSettleMs = 250;
/// How long the program waits at exit for the engine's helper processes to end.
constexpr gint64 kEngineEndLimitUs = 10 * G_USEC_PER_SEC;

// ---- the window's thread ------------------------------------------------------------------

/// Runs `job` on the window's thread. Safe from any thread; jobs posted after the window is
/// gone run while the engine ends (see Window::end_engine), or never.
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

/// Waits for an answer from the window's thread, giving up when the window is gone.
template <typename T>
std::optional<T> await_window(std::future<T>& answer, const std::atomic<bool>& window_gone) {
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (window_gone.load()) return std::nullopt;
  }
  try {
    return answer.get();
  } catch (...) {
    return std::nullopt;  // the job ended without answering
  }
}

// ---- start-up moments -------------------------------------------------------------------------

/// Writes one moment of the start (wall-clock milliseconds, the clock the page's own marks use)
/// for the start-up benchmark; only under --automation, whose log lines it shares.
void automation_mark(bool automation, const char* name) {
  if (!automation) return;
  std::printf("velinor-automation mark %s %lld\n", name,
              static_cast<long long>(g_get_real_time() / 1000));
  std::fflush(stdout);
}

// ---- the toolkit's language ------------------------------------------------------------------

/// The variables of the user's session changed for this process, with their old values, so
/// that the programs it starts (the browser) get the session's own.
std::vector<std::pair<std::string, std::optional<std::string>>>& session_variables() {
  static std::vector<std::pair<std::string, std::optional<std::string>>> variables;
  return variables;
}

void set_for_this_program(const char* name, const char* value) {
  const char* old = g_getenv(name);
  session_variables().emplace_back(name, old != nullptr ? std::optional<std::string>(old)
                                                        : std::nullopt);
  g_setenv(name, value, TRUE);
}

/// GTK's and WebKit's own texts (the file dialog's places and columns, the context menu) come
/// from their gettext catalogues, chosen by the locale. Every text of this program is
/// Brazilian Portuguese, so this process asks for the pt_BR catalogues whatever the system's
/// language; the other locale categories (numbers, sorting) stay the user's, and nothing of
/// the system changes. Must run before GTK starts.
void use_portuguese_toolkit_texts() {
  gtk_disable_setlocale();
  std::setlocale(LC_ALL, "");
  // gettext ignores LANGUAGE under the "C" locale, which a session without any locale has
  // (or one whose locale is not installed). C.UTF-8 is built into the C library and behaves
  // the same but lets LANGUAGE choose the catalogues. The engine's own processes (which
  // build the context menu's texts) take their locale from the environment.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
      std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    const char* all = g_getenv("LC_ALL");
    set_for_this_program(all != nullptr && *all != '\0' ? "LC_ALL" : "LC_MESSAGES", "C.UTF-8");
  }
  set_for_this_program("LANGUAGE", "pt_BR:pt");
}

/// A session without a message bus (a bare X server, a service) still has the toolkit and the
/// engine ask for one, for accessibility and desktop services; each time, GLib forks this whole
/// process to run dbus-launch, which cannot help when it is not installed. There, the bus is
/// named at its standard place, where nothing listens: the requests fail at once, as they would
/// anyway, without the forks. A session that has a bus, or a way to start one, is left alone.
void skip_unreachable_session_bus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return;
  if (GCharPtr launcher(g_find_program_in_path("dbus-launch")); launcher) return;
  set_for_this_program("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str());
}

// ---- per-user folders ---------------------------------------------------------------------

std::string config_folder() {
  return std::string(g_get_user_config_dir()) + "/" + kAppId;
}
std::string data_folder() {
  return std::string(g_get_user_data_dir()) + "/" + kAppId;
}
std::string cache_folder() {
  return std::string(g_get_user_cache_dir()) + "/" + kAppId;
}
std::string window_state_path() {
  return config_folder() + "/.window-state.json";
}

/// Creates a per-user folder the engine writes to; an error text when it is not writable.
std::optional<std::string> ensure_writable_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0 || g_access(path.c_str(), W_OK) != 0) {
    return "a pasta " + path + " não pode ser gravada (" + std::strerror(errno) + ")";
  }
  return std::nullopt;
}

WindowStates read_window_states() {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(window_state_path().c_str(), &raw, &length, nullptr)) return {};
  GCharPtr text(raw);
  return parse_window_states(std::string(text.get(), length));
}

void write_window_states(const WindowStates& states) {
  // A failure to write is not worth bothering the user at exit; the next run starts centred.
  if (g_mkdir_with_parents(config_folder().c_str(), 0700) != 0) return;
  const std::string text = serialize_window_states(states);
  g_file_set_contents(window_state_path().c_str(), text.data(), static_cast<gssize>(text.size()),
                      nullptr);
}

// ---- answering the page's requests ----------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer,
                    const char* content_security_policy = nullptr) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) noexcept { delete static_cast<std::string*>(p); },
      body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  // The engine keeps the content type to itself unless the header is set too: without it the
  // page's fetch sees no Content-Type and blobs have no type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  if (content_security_policy != nullptr) {
    soup_message_headers_replace(headers, "Content-Security-Policy", content_security_policy);
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

/// One command call in flight: the page's request stays referenced until it is finished.
struct CommandCall {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string name;
  CommandDispatcher* dispatcher;
  GObjectPtr<GOutputStream> body;
};

/// Hands the call to the command table. The outcome arrives on a worker and goes back to the
/// window's thread, the only one allowed to finish a request and to drop its last reference.
void start_call(std::unique_ptr<CommandCall> call, std::string args) {
  WebKitURISchemeRequest* request = call->request.release();  // given to the reply, once
  call->dispatcher->dispatch(call->name, std::move(args), [request](CommandReply reply) {
    post_to_window([request, reply = std::move(reply)]() mutable {
      GObjectPtr<WebKitURISchemeRequest> owned(request);
      finish_request(owned.get(), answer_for(std::move(reply)));
    });
  });
}

// ---- the host ---------------------------------------------------------------------------------

class Window;

/// The window's services to the command layer (open dialog, print, close, browser). Called
/// from workers; every GTK call is posted to the window's thread.
class GtkHostServices final : public HostServices {
 public:
  explicit GtkHostServices(Window& window) : window_(window) {}

  expected<std::optional<std::string>, std::string> choose_path(DialogKind kind) override;
  expected<void, std::string> print_document() override;
  expected<void, std::string> close_window() override;
  expected<void, std::string> open_uri(const std::string& uri) override;

 private:
  Window& window_;
};

class Window {
 public:
  explicit Window(const HostLaunch& launch) : launch_(launch), services_(*this) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Builds the window, the view and the page; an error text when that fails.
  std::optional<std::string> build();
  /// Runs the event loop until the window is destroyed, then writes the window state and lets
  /// the engine end.
  void run();

  // Used by the services on the window's thread.
  [[nodiscard]] GtkWindow* gtk_window() const { return window_; }
  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] const std::atomic<bool>& gone() const { return gone_; }
  [[nodiscard]] bool automation() const { return launch_.automation; }
  void destroy() {
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  }

 private:
  // Building
  std::optional<std::string> build_context();
  void build_content_manager();
  void build_view();
  void build_window();
  void restore_geometry();
  void end_restore();
  void end_engine();
  [[nodiscard]] bool restore_reached(int width, int height, int x, int y, bool maximized) const;

  // Events from GTK and WebKit (window's thread)
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept;
  void handle_command(WebKitURISchemeRequest* request, std::string name);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) noexcept;
  static void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) noexcept;
  static void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer self) noexcept;
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint,
                                 gpointer self) noexcept;
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) noexcept;
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               gpointer self) noexcept;
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint time, gpointer self) noexcept;
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) noexcept;
  static void on_automation_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) noexcept;

  void report_context_menu(WebKitContextMenu* menu);
  void set_automation_value(std::string_view name, const nlohmann::json& value);
  void record_settled_geometry();
  void record_geometry_for_close();
  void emit(std::string_view event, std::string_view payload_json = {});
  void request_close();
  /// The one road of a drop, from the window and from the automation support alike.
  void deliver_drop(const std::vector<std::string>& paths);

  const HostLaunch& launch_;
  GtkHostServices services_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWindow* window_ = nullptr;    // owned by GTK until destroyed
  std::atomic<bool> gone_{false};
  WindowStates states_;
  GeometryRecorder recorder_;
  /// What a restore asked of the window (logical pixels), while it is not there yet.
  struct RestoreTarget {
    int width = 0;
    int height = 0;
    std::optional<std::pair<int, int>> position;
    bool maximized = false;
  };
  std::optional<RestoreTarget> restore_target_;
  guint settle_source_ = 0;  ///< pending recording of the geometry, while configure events come
  bool drag_inside_ = false;
  bool drop_pending_ = false;
};

// ---- building ------------------------------------------------------------------------------

std::optional<std::string> Window::build() {
  if (auto error = build_context()) return error;
  build_content_manager();
  dispatcher_ = launch_.make_dispatcher(services_);
  if (!dispatcher_) return std::string("a tabela de comandos não pôde ser criada");
  if (launch_.watch_workspace) {
    launch_.watch_workspace([this](const std::string& payload) {
      post_to_window([this, payload] {
        if (!gone_.load()) emit("workspace-changed", payload);
      });
    });
  }
  states_ = read_window_states();
  build_view();
  // The page starts loading before the window is shown: the engine's processes start and
  // the page's scripts load while the toolkit realizes and maps the window.
  webkit_web_view_load_uri(view_, std::string(kPageUrl).c_str());
  build_window();
  automation_mark(launch_.automation, "window-shown");
  return std::nullopt;
}

std::optional<std::string> Window::build_context() {
  const std::string data = data_folder();
  const std::string cache = cache_folder();
  if (auto error = ensure_writable_folder(data)) return error;
  if (auto error = ensure_writable_folder(cache)) return error;

  // Persistent storage: the page keeps its preferences in local storage between runs.
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr)));
  context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // One page of our own: the engine need not keep caches for browsing many sites.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_.get(), std::string(kPageScheme).c_str(),
                                         &Window::on_scheme_request, this, nullptr);
  if (launch_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(&Window::on_automation_started), this);
  }
  return std::nullopt;
}

void Window::build_content_manager() {
  content_manager_.reset(webkit_user_content_manager_new());
  const auto add_script = [&](std::string_view source) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(host_bridge_script());
  if (launch_.automation) {
    add_script(automation_probe_script());
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                "velinorAutomation");
    g_signal_connect(content_manager_.get(), "script-message-received::velinorAutomation",
                     G_CALLBACK(&Window::on_automation_message), this);
  }
}

void Window::build_view() {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE, "enable-page-cache", FALSE,
               "enable-back-forward-navigation-gestures", FALSE,
               "javascript-can-open-windows-automatically", FALSE, "enable-webgl", FALSE,
               "enable-webaudio", FALSE, "enable-write-console-messages-to-stdout",
               launch_.automation ? TRUE : FALSE, nullptr);
  // The page plays no media, makes no calls, needs no site fixes and reaches no network; off,
  // the engine does not set up what serves them.
  g_object_set(settings, "enable-media", FALSE, "enable-mediasource", FALSE,
               "enable-encrypted-media", FALSE, "enable-media-stream", FALSE,
               "enable-media-capabilities", FALSE, "enable-webrtc", FALSE,
               "enable-site-specific-quirks", FALSE, "enable-dns-prefetching", FALSE,
               "enable-html5-database", FALSE, nullptr);
  // No GPU is assumed: software rendering keeps the web process far smaller.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content_manager_.get(), "settings",
                                       settings, "is-controlled-by-automation",
                                       launch_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Window::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&Window::on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Window::on_context_menu), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(&Window::on_zoom_changed), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&Window::on_title_changed), this);
  // Drops: the view's own handlers run after ours (run-last signals), so the paths can be
  // taken before the engine swallows the drop.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&Window::on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&Window::on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&Window::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&Window::on_drag_data), this);
  if (launch_.automation) {
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) noexcept {
                       if (event == WEBKIT_LOAD_COMMITTED) automation_mark(true, "page-committed");
                       if (event == WEBKIT_LOAD_FINISHED) automation_mark(true, "page-loaded");
                     }),
                     nullptr);
    // Ending the WebDriver session closes the view; that ends the program.
    g_signal_connect_swapped(view_, "close",
                             G_CALLBACK(+[](Window* self) noexcept { self->destroy(); }), this);
  }
}

void Window::build_window() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, kProductName);
  gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  restore_geometry();

  g_signal_connect(window_, "delete-event", G_CALLBACK(&Window::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&Window::on_destroy), this);
  // Before GtkWindow's own handler, which stops the signal: connected after it, this one
  // would never run.
  g_signal_connect(window_, "configure-event", G_CALLBACK(&Window::on_configure), this);

  if (launch_.automation) {
    g_signal_connect(window_, "map-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) noexcept -> gboolean {
                       automation_mark(true, "window-mapped");
                       return FALSE;
                     }),
                     nullptr);
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void Window::restore_geometry() {
  const auto saved = states_.find(kWindowLabel);
  if (saved == states_.end()) return;

  GdkDisplay* display = gdk_display_get_default();
  std::vector<Rect> monitors;
  int scale = 1;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int factor = gdk_monitor_get_scale_factor(monitor);
    if (i == 0) scale = factor;
    monitors.push_back(
        {area.x * factor, area.y * factor, area.width * factor, area.height * factor});
  }
  const auto plan = plan_restore(saved->second, monitors);
  if (!plan) return;

  // Start from the saved record, so the moves the restore itself causes change nothing.
  recorder_ = GeometryRecorder(saved->second);
  recorder_.set_restoring(true);
  RestoreTarget target;
  target.width = std::max(kMinWidth, static_cast<int>(plan->width) / scale);
  target.height = std::max(kMinHeight, static_cast<int>(plan->height) / scale);
  gtk_window_set_default_size(window_, target.width, target.height);
  if (plan->position) {
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    target.position = {plan->position->first / scale, plan->position->second / scale};
    gtk_window_move(window_, target.position->first, target.position->second);
  }
  target.maximized = plan->maximize;
  if (plan->maximize) gtk_window_maximize(window_);
  // The window manager applies all this later, in configure events of its own; those are
  // not the user's moves. Recording starts once the window shows the restored state, or after
  // a while when the window manager placed it otherwise.
  restore_target_ = target;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kRestoreSettleMs,
      +[](gpointer data) noexcept -> gboolean {
        static_cast<Window*>(data)->end_restore();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Window::end_restore() {
  if (!restore_target_) return;
  restore_target_.reset();
  recorder_.set_restoring(false);
}

bool Window::restore_reached(int width, int height, int x, int y, bool maximized) const {
  const RestoreTarget& target = *restore_target_;
  if (target.maximized) return maximized;
  if (maximized || width != target.width || height != target.height) return false;
  return !target.position || *target.position == std::pair{x, y};
}

// ---- page requests ---------------------------------------------------------------------------

void Window::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto command = command_from_path(path)) {
    self->handle_command(request, std::string(*command));
    return;
  }
  auto asset = serve_asset(embedded_assets(), path);
  if (!asset) {
    finish_request(request, {404, "text/plain", "Arquivo não encontrado."});
    return;
  }
  finish_request(request, {200, std::string(asset->content_type), std::move(asset->body)},
                 asset->is_document ? std::string(content_security_policy()).c_str() : nullptr);
}

void Window::handle_command(WebKitURISchemeRequest* request, std::string name) {
  if (!dispatcher_->has(name)) {
    finish_request(request, unknown_command(name));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0) {
    finish_request(request, method_not_allowed(name));
    return;
  }

  auto call = std::make_unique<CommandCall>(CommandCall{
      GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
      std::move(name), dispatcher_.get(), nullptr});

  GInputStream* input = webkit_uri_scheme_request_get_http_body(request);
  if (input == nullptr) {
    start_call(std::move(call), "{}");
    return;
  }
  // The body (a document being saved can be large) is read off the window's thread.
  call->body.reset(g_memory_output_stream_new_resizable());
  GOutputStream* output = call->body.get();
  g_output_stream_splice_async(
      output, input,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<CommandCall> c(static_cast<CommandCall*>(data));
        GError* raw = nullptr;
        const gssize read = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &raw);
        GErrorPtr error(raw);
        if (read < 0) {
          finish_request(c->request.get(), unreadable_request(c->name));
          return;
        }
        auto* memory = G_MEMORY_OUTPUT_STREAM(source);
        std::string args(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                         g_memory_output_stream_get_data_size(memory));
        if (args.empty()) args = "{}";
        start_call(std::move(c), std::move(args));
      },
      call.release());
}

// ---- guard, menu, zoom -------------------------------------------------------------------

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && is_page_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);  // silently: the page stays as it is
  }
  return TRUE;
}

GtkWidget* Window::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept {
  return nullptr;  // no new windows, ever
}

namespace {

// The items a reader and editor needs: editing, copying text and images, spelling. Nothing
// that reloads, navigates, opens a window, downloads, inspects, or copies an address: the
// page's own addresses (velinor://, blob:) mean nothing outside the program.
bool kept_in_context_menu(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION:  // separators
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    default:
      return false;
  }
}

// A web link's address is worth copying; only links that leave the program are web links.
bool is_web_link(WebKitHitTestResult* hit) {
  if (hit == nullptr || !webkit_hit_test_result_context_is_link(hit)) return false;
  const char* uri = webkit_hit_test_result_get_link_uri(hit);
  return uri != nullptr && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

// Separators left at either end or next to each other once items are gone.
void tidy_separators(WebKitContextMenu* menu) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool previous_was_separator = true;  // none at the start
  WebKitContextMenuItem* last = nullptr;
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    if (separator && previous_was_separator) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    previous_was_separator = separator;
    last = item;
  }
  if (last != nullptr && webkit_context_menu_item_is_separator(last))
    webkit_context_menu_remove(menu, last);
  g_list_free(items);
}

}  // namespace

gboolean Window::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                 WebKitHitTestResult* hit, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  const bool web_link = is_web_link(hit);
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    const bool kept = kept_in_context_menu(action) ||
                      (web_link && action == WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD);
    if (!kept) webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  tidy_separators(menu);
  if (self->launch_.automation) self->report_context_menu(menu);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
}

void Window::report_context_menu(WebKitContextMenu* menu) {
  // The tests read the labels the user would see; only with --automation.
  nlohmann::json labels = nlohmann::json::array();
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    if (webkit_context_menu_item_is_separator(item)) continue;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action != nullptr ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    labels.push_back(label != nullptr ? label : "");
  }
  set_automation_value("contextMenu", labels);
}

void Window::set_automation_value(std::string_view name, const nlohmann::json& value) {
  if (view_ == nullptr) return;
  const std::string script = "window.__velinorAutomationValues = window.__velinorAutomationValues"
                             " || {}; window.__velinorAutomationValues[" +
                             nlohmann::json(std::string(name)).dump() + "] = " +
                             value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             ";";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) noexcept {
  // The page zooms itself; the engine's own zoom stays at 100 %.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void Window::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
  // The page names the document it shows ("README.md — Velinor", "* " while a draft differs);
  // the title bar and the task list say the same.
  auto* self = static_cast<Window*>(data);
  if (self->window_ == nullptr) return;
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(self->window_, title != nullptr && *title != '\0' ? title : kProductName);
}

// ---- events to the page ------------------------------------------------------------------

void Window::emit(std::string_view event, std::string_view payload_json) {
  if (view_ == nullptr) return;
  const std::string script = emit_script(event, payload_json);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::request_close() {
  // The page decides (it may ask about unsaved work) and answers with close_window. A page
  // that is not listening, not loaded or crashed cannot answer: then the window closes
  // directly, so the user is never left with a window that will not close.
  const std::string script = emit_script("close-requested", {});
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        auto* self = static_cast<Window*>(data);
        GError* raw = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr error(raw);
        GObjectPtr<JSCValue> owned(value);
        const bool heard =
            value != nullptr && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
        if (!heard && !self->gone_.load()) self->destroy();
      },
      this);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  if (self->settle_source_ != 0) {
    g_source_remove(self->settle_source_);
    self->settle_source_ = 0;
    self->record_settled_geometry();
  }
  self->record_geometry_for_close();
  self->request_close();
  return TRUE;  // never closed here: the page answers with close_window
}

void Window::on_destroy(GtkWidget*, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  self->gone_.store(true);
  self->window_ = nullptr;
  self->view_ = nullptr;
  gtk_main_quit();
}

void Window::record_geometry_for_close() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;
  const auto state = gdk_window_get_state(gdk_window);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_get_position(window_, &x, &y);
  recorder_.close_requested(static_cast<std::uint32_t>(width * scale),
                            static_cast<std::uint32_t>(height * scale), x * scale, y * scale,
                            (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
                            gtk_window_is_maximized(window_) != FALSE);
  recorder_.set_flags(gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE,
                      gtk_window_get_decorated(window_) != FALSE,
                      (state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
}

gboolean Window::on_configure(GtkWidget* widget, GdkEvent*, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  if (gtk_widget_get_window(widget) == nullptr) return FALSE;
  if (self->restore_target_) {
    const bool maximized = gtk_window_is_maximized(self->window_) != FALSE;
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(self->window_, &width, &height);
    gtk_window_get_position(self->window_, &x, &y);
    if (self->restore_reached(width, height, x, y, maximized)) self->end_restore();
    return FALSE;
  }
  // A window manager reaches one state through several configure events (maximizing moves the
  // frame more than once): the geometry is recorded once they stop, so that the place before
  // the move is the one the user left, not a step on the way.
  if (self->settle_source_ != 0) g_source_remove(self->settle_source_);
  self->settle_source_ = g_timeout_add(
      kConfigureSettleMs,
      +[](gpointer window) noexcept -> gboolean {
        auto* me = static_cast<Window*>(window);
        me->settle_source_ = 0;
        me->record_settled_geometry();
        return G_SOURCE_REMOVE;
      },
      self);
  return FALSE;
}

void Window::record_settled_geometry() {
  if (window_ == nullptr) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;
  const auto state = gdk_window_get_state(gdk_window);
  const bool minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  const bool maximized = gtk_window_is_maximized(window_) != FALSE;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_get_position(window_, &x, &y);
  recorder_.resized(static_cast<std::uint32_t>(width * scale),
                    static_cast<std::uint32_t>(height * scale), minimized, maximized);
  recorder_.moved(x * scale, y * scale, minimized, maximized);
}

// ---- drops ------------------------------------------------------------------------------------

gboolean Window::on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint,
                                gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  if (!self->drag_inside_) {
    self->drag_inside_ = true;
    self->emit("drag-enter");
  }
  return FALSE;  // the engine keeps handling the drag for the page's own events
}

void Window::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  if (!self->drag_inside_) return;
  self->drag_inside_ = false;
  self->emit("drag-leave");
}

gboolean Window::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                              gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  bool offers_uris = false;
  for (GList* it = gdk_drag_context_list_targets(context); it != nullptr; it = it->next) {
    offers_uris = offers_uris || GDK_POINTER_TO_ATOM(it->data) == uri_list;
  }
  if (!offers_uris) return FALSE;
  self->drop_pending_ = true;
  gtk_drag_get_data(widget, context, uri_list, time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void Window::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                          GtkSelectionData* selection, guint, guint time, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  // The engine asks for the data itself while the drag moves; only our own request at the
  // drop is taken here.
  if (!self->drop_pending_) return;
  self->drop_pending_ = false;
  std::vector<std::string> paths;
  GStrvPtr uris(gtk_selection_data_get_uris(selection));
  for (gchar** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());  // only local files and folders
  }
  gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self->drag_inside_ = false;
  self->emit("drag-drop");
  self->deliver_drop(paths);
}

void Window::deliver_drop(const std::vector<std::string>& paths) {
  // Every drop replaces the previous one, also a drop with nothing usable in it: the paths of
  // an earlier drop must not stay openable behind it.
  try {
    launch_.record_drop(paths);
  } catch (...) {
    // A failed recording shows up when the page asks to open the path; the event still goes.
  }
  if (paths.empty()) return;  // the page has nothing to open
  if (auto payload = dropped_paths_json(paths)) emit("paths-dropped", *payload);
}

// ---- automation ------------------------------------------------------------------------------

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) noexcept {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Velinor");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) noexcept {
                     return static_cast<Window*>(self)->view_;
                   }),
                   data);
}

void Window::on_automation_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) noexcept {
  // The tests reach the window's own drop and close paths through this handler, which exists
  // only when the program was started with --automation.
  auto* self = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  GObjectPtr<JSCValue> kind(jsc_value_object_get_property(value, "kind"));
  GCharPtr kind_text(jsc_value_to_string(kind.get()));
  if (std::strcmp(kind_text.get(), "drop") == 0) {
    GObjectPtr<JSCValue> list(jsc_value_object_get_property(value, "paths"));
    std::vector<std::string> paths;
    for (int i = 0; jsc_value_is_array(list.get()); ++i) {
      GObjectPtr<JSCValue> item(
          jsc_value_object_get_property_at_index(list.get(), static_cast<guint>(i)));
      if (!jsc_value_is_string(item.get())) break;
      GCharPtr text(jsc_value_to_string(item.get()));
      paths.emplace_back(text.get());
    }
    self->emit("drag-drop");
    self->deliver_drop(paths);
  } else if (std::strcmp(kind_text.get(), "close") == 0 && self->window_ != nullptr) {
    gtk_window_close(self->window_);  // the real close request, as from the title bar
  } else if (std::strcmp(kind_text.get(), "toolkit-text") == 0) {
    // What GTK's own catalogue gives this process for one of its texts (the file dialog's).
    GObjectPtr<JSCValue> text(jsc_value_object_get_property(value, "text"));
    GCharPtr source(jsc_value_to_string(text.get()));
    self->set_automation_value("toolkitText", g_dgettext("gtk30", source.get()));
  } else if (std::strcmp(kind_text.get(), "mark") == 0) {
    GObjectPtr<JSCValue> name(jsc_value_object_get_property(value, "name"));
    GObjectPtr<JSCValue> at(jsc_value_object_get_property(value, "at"));
    GCharPtr name_text(jsc_value_to_string(name.get()));
    std::printf("velinor-automation mark %s %.0f\n", name_text.get(),
                jsc_value_to_double(at.get()));
    std::fflush(stdout);
  }
}

void Window::run() {
  gtk_main();
  states_[kWindowLabel] = recorder_.geometry();
  write_window_states(states_);
  end_engine();
}

void Window::end_engine() {
  // The network process keeps the page's storage (local storage, its write-ahead log) open and
  // writes it out when it is let go; a program that ended before it would leave it writing to
  // the user's data folder after the program is gone. Releasing the context lets them go once
  // nothing holds it any more: the page's calls still in flight (close_window's own answer
  // among them) hold it until they are answered, so the event loop runs on, answering them
  // into the void and letting the engine close its connections.
  const std::vector<pid_t> helpers = running_engine_helpers();
  const gint64 started = g_get_monotonic_time();
  content_manager_.reset();
  context_.reset();
  const auto all_ended = [&helpers] {
    for (pid_t pid : helpers) {
      if (!process_ended(pid)) return false;
    }
    return true;
  };
  while (!all_ended() && g_get_monotonic_time() - started < kEngineEndLimitUs) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
}

// ---- services --------------------------------------------------------------------------------

expected<std::optional<std::string>, std::string> GtkHostServices::choose_path(DialogKind kind) {
  using Answer = expected<std::optional<std::string>, std::string>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  Window& window = window_;
  post_to_window([promise, kind, &window] {
    if (window.gone().load()) {
      promise->set_value(unexpected<std::string>("Não foi possível abrir a janela de seleção."));
      return;
    }
    const bool folder = kind == DialogKind::folder;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, window.gtk_window(),
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir",
        "_Cancelar");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
    if (!folder) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "Documentos Markdown");
      gtk_file_filter_add_pattern(filter, "*.[mM][dD]");  // patterns are case-sensitive
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    auto* held = new std::shared_ptr<std::promise<Answer>>(promise);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) noexcept {
          auto* waiting = static_cast<std::shared_ptr<std::promise<Answer>>*>(data);
          Answer result = std::optional<std::string>{};
          if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
            if (path) {
              result = std::optional<std::string>(path.get());
            } else {
              result = unexpected<std::string>("O caminho selecionado não é local.");
            }
          }
          (*waiting)->set_value(std::move(result));
          g_object_unref(native);
        }),
        held,
        +[](gpointer data, GClosure*) noexcept {
          delete static_cast<std::shared_ptr<std::promise<Answer>>*>(data);
        },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  if (auto result = await_window(answer, window.gone())) return *result;
  return unexpected<std::string>("Não foi possível abrir a janela de seleção.");
}

// ---- printing ----------------------------------------------------------------------------------

using PrintAnswer = expected<void, std::string>;

/// How printing behaves under --automation, from the environment: VELINOR_PRINT_TO_FILE names
/// a PDF file that receives prints without a dialog (the end-to-end tests read what would have
/// been printed), and VELINOR_PRINT_DIALOG=cancel answers the dialog with "cancel" without
/// showing it. Without --automation neither exists.
struct PrintAutomation {
  std::optional<std::string> file;
  bool cancel_dialog = false;
};

PrintAutomation print_automation(bool automation) {
  PrintAutomation hooks;
  if (!automation) return hooks;
  if (const char* file = std::getenv("VELINOR_PRINT_TO_FILE"); file != nullptr && *file != '\0') {
    hooks.file = file;
  }
  const char* dialog = std::getenv("VELINOR_PRINT_DIALOG");
  hooks.cancel_dialog = dialog != nullptr && std::strcmp(dialog, "cancel") == 0;
  return hooks;
}

/// One print operation in flight (window's thread). It answers once the operation is over:
/// when the dialog is cancelled, or when the pages have gone to the printer or failed to. The
/// page removes its print copy with that answer, so it must not come while the engine may
/// still be drawing the pages.
class PrintRun {
 public:
  /// Takes `operation` (a new reference) and answers on `promise`.
  PrintRun(WebKitPrintOperation* operation, std::shared_ptr<std::promise<PrintAnswer>> promise)
      : operation_(operation), promise_(std::move(promise)) {
    g_signal_connect(operation, "failed",
                     G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer self) noexcept {
                       static_cast<PrintRun*>(self)->failed_ = true;
                     }),
                     this);
    // "finished" comes last, after a failure too; never after a cancelled dialog.
    g_signal_connect(operation, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation*, gpointer self) noexcept {
                       static_cast<PrintRun*>(self)->end();
                     }),
                     this);
  }
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  [[nodiscard]] WebKitPrintOperation* operation() const { return operation_.get(); }

  /// Answers and frees this run.
  void end() {
    g_signal_handlers_disconnect_by_data(operation_.get(), this);
    if (failed_) {
      promise_->set_value(unexpected<std::string>("Não foi possível abrir o diálogo de impressão."));
    } else {
      promise_->set_value({});
    }
    delete this;
  }

 private:
  ~PrintRun() = default;

  GObjectPtr<WebKitPrintOperation> operation_;
  std::shared_ptr<std::promise<PrintAnswer>> promise_;
  bool failed_ = false;
};

/// Prints the view into the PDF `file` without a dialog (window's thread).
void print_to_file(WebKitWebView* view, const std::string& file,
                   std::shared_ptr<std::promise<PrintAnswer>> promise) {
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  if (!uri) {
    promise->set_value(unexpected<std::string>("Não foi possível abrir o diálogo de impressão."));
    return;
  }
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  // The file printer is named in the toolkit's language, which the program sets to Portuguese.
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup.get(), a4);
  gtk_paper_size_free(a4);
  auto* run = new PrintRun(webkit_print_operation_new(view), std::move(promise));
  webkit_print_operation_set_print_settings(run->operation(), settings.get());
  webkit_print_operation_set_page_setup(run->operation(), setup.get());
  webkit_print_operation_print(run->operation());
}

/// Shows the print dialog for the view (window's thread; the dialog runs its own loop).
void print_with_dialog(WebKitWebView* view, GtkWindow* parent, bool cancel_dialog,
                       std::shared_ptr<std::promise<PrintAnswer>> promise) {
  auto* run = new PrintRun(webkit_print_operation_new(view), std::move(promise));
  const WebKitPrintOperationResponse response =
      cancel_dialog ? WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL
                    : webkit_print_operation_run_dialog(run->operation(), parent);
  // Printing goes on after the dialog and ends in "finished"; a cancelled dialog ends here.
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) run->end();
}

expected<void, std::string> GtkHostServices::print_document() {
  auto promise = std::make_shared<std::promise<PrintAnswer>>();
  auto answer = promise->get_future();
  Window& window = window_;
  post_to_window([promise, &window] {
    if (window.gone().load() || window.view() == nullptr) {
      promise->set_value(
          unexpected<std::string>("Não foi possível acessar a janela de impressão."));
      return;
    }
    const PrintAutomation hooks = print_automation(window.automation());
    if (hooks.file) {
      print_to_file(window.view(), *hooks.file, promise);
    } else {
      print_with_dialog(window.view(), window.gtk_window(), hooks.cancel_dialog, promise);
    }
  });
  // The call is answered once the dialog is over, however it ended: the page keeps its print
  // copy until then, and a cancelled dialog tells the page nothing else.
  if (auto result = await_window(answer, window_.gone())) return *result;
  return unexpected<std::string>("Não foi possível abrir o diálogo de impressão.");
}

expected<void, std::string> GtkHostServices::close_window() {
  if (window_.gone().load()) return unexpected<std::string>("Não foi possível fechar a janela.");
  Window& window = window_;
  post_to_window([&window] { window.destroy(); });  // no close request is raised by this
  return {};
}

expected<void, std::string> GtkHostServices::open_uri(const std::string& uri) {
  // The browser starts in the user's own language, not in the one chosen for our texts.
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& [name, value] : session_variables()) {
    if (value) {
      g_app_launch_context_setenv(context.get(), name.c_str(), value->c_str());
    } else {
      g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
  }
  GError* raw = nullptr;
  const bool opened =
      g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw) != FALSE;
  GErrorPtr error(raw);
  if (!opened) return unexpected<std::string>("Não foi possível abrir o navegador padrão.");
  return {};
}

}  // namespace
}  // namespace velinor::host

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
