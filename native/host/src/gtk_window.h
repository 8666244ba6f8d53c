#pragma once
// The window: one GTK window hosting one WebKitGTK view that shows the embedded page from
// velinor://localhost/, carries commands to the command table and events back, and keeps the
// window's geometry between runs. Its members live in files of their own by concern: building
// and the window's life (gtk_window.cpp), the page's requests (gtk_schemes.cpp), the view's
// policies (gtk_policies.cpp), the automation support (gtk_automation.cpp); the services the
// command layer asks of it are in gtk_services.cpp. Everything here runs on the window's thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_protocol.h"
#include "gtk_edit_history_menu.h"
#include "gobject_ptr.h"
#include "velinor/host/launch.h"
#include "window_state.h"

namespace velinor::host {

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kProductName = "Velinor";
inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 850;
inline constexpr int kMinWidth = 720;
inline constexpr int kMinHeight = 520;
/// How long a window manager may take to apply a restored geometry before recording resumes.
inline constexpr guint kRestoreSettleMs = 3000;
/// How long the window's geometry must stay still before it is recorded.
inline constexpr guint kConfigureSettleMs = 250;
/// How long the program waits at exit for the engine's helper processes to end.
inline constexpr gint64 kEngineEndLimitUs = 10 * G_USEC_PER_SEC;

class Window;

/// The window's services to the command layer (open dialog, print, close, browser). Called
/// from workers; every GTK call is posted to the window's thread.
class GtkHostServices final : public HostServices {
 public:
  explicit GtkHostServices(Window& window) : window_(window) {}

  expected<std::optional<std::string>, std::string> choose_path(DialogKind kind,
                                                                const std::string& suggested) override;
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
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  [[nodiscard]] bool is_fullscreen() const;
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
  EditHistoryMenu edit_history_menu_{[this](std::string_view command) {
    emit("edit-history", nlohmann::json(std::string(command)).dump());
  }};
};

}  // namespace velinor::host
