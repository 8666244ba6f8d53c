// Building the window and its view, its life from the first frame to the end of the engine,
// the close request, the geometry it records, and drops.
#include "gtk_window.h"
#include "gtk_signals.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gobject_ptr.h"
#include "gtk_main_thread.h"
#include "page_assets.h"
#include "gtk_automation.h"
#include "gtk_session.h"
#include "linux_engine_processes.h"

namespace velinor::host {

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
  // Ended by a signal, the program first puts the unsaved drafts on the disk, then closes as
  // when the window is destroyed.
  end_on_signals([this] {
    if (launch_.write_drafts) launch_.write_drafts();
    if (!gone_.load()) destroy();
  });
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
  // F11 is the window's, whatever has the focus in the page: the window sees keys first.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&Window::on_key_press), this);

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

bool Window::is_fullscreen() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window != nullptr &&
         (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

gboolean Window::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* self = static_cast<Window*>(data);
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval != GDK_KEY_F11 || modifiers != 0) return FALSE;
  if (self->is_fullscreen())
    gtk_window_unfullscreen(self->window_);
  else
    gtk_window_fullscreen(self->window_);
  return TRUE;
}

void Window::record_geometry_for_close() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;
  // Full screen lasts for the session only: the record keeps the window as it was before, and
  // says it was not full screen.
  if (!is_fullscreen()) {
    const auto state = gdk_window_get_state(gdk_window);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window_, &width, &height);
    gtk_window_get_position(window_, &x, &y);
    recorder_.close_requested(static_cast<std::uint32_t>(width * scale),
                              static_cast<std::uint32_t>(height * scale), x * scale, y * scale,
                              (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
                              gtk_window_is_maximized(window_) != FALSE);
  }
  recorder_.set_flags(gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE,
                      gtk_window_get_decorated(window_) != FALSE, false);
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
  if ((state & GDK_WINDOW_STATE_FULLSCREEN) != 0) return;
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
  if (auto payload = take_drop(launch_.record_drop, paths)) emit("paths-dropped", *payload);
}

// ---- the end ------------------------------------------------------------------------------------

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

}  // namespace velinor::host
