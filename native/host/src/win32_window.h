#pragma once
// The window: one Win32 window hosting one WebView2 controller that shows the embedded page
// from https://velinor.localhost/, carries commands to the command table and events back, and
// keeps the window's geometry between runs. Its members live in files of their own by concern:
// building and the window's life (win32_window.cpp), the page's requests
// (webview2_resources.cpp), the webview's settings and policies (webview2_policies.cpp); the
// services the command layer asks of it are in win32_services.cpp. Everything here runs on the
// window's thread.
#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "bridge_protocol.h"
#include "com_ptr.h"
#include "velinor/host/launch.h"
#include "webview2_edit_history_menu.h"
#include "window_state.h"

namespace velinor::host {

inline constexpr const char* kWindowLabel = "main";
inline constexpr const wchar_t* kProductName = L"Velinor";
inline constexpr int kDefaultWidth = 1280;  ///< logical pixels
inline constexpr int kDefaultHeight = 850;
inline constexpr int kMinWidth = 720;
inline constexpr int kMinHeight = 520;

class Window;

/// The window's services to the command layer (open dialog, print, close, browser). Called
/// from workers; every window and webview call is posted to the window's thread.
class Win32HostServices final : public HostServices {
 public:
  explicit Win32HostServices(Window& window) : window_(window) {}

  expected<std::optional<std::string>, std::string> choose_path(
      DialogKind kind, const std::string& suggested) override;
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

  /// Builds the window and starts the webview's creation (it completes in the event loop);
  /// an error text when that fails.
  std::optional<std::string> build();
  /// Runs the event loop until the window is destroyed, then writes the window state. An
  /// error text when the webview could not be created.
  std::optional<std::string> run();

  // Used by the services on the window's thread.
  [[nodiscard]] HWND hwnd() const { return window_; }
  [[nodiscard]] ICoreWebView2Controller* controller() const { return controller_.get(); }
  [[nodiscard]] const std::atomic<bool>& gone() const { return gone_; }
  void destroy() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

 private:
  // Building
  void create_window();
  void place_window();
  void create_webview();
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void apply_settings();
  void register_resources();
  void register_policies();
  void register_messages();
  void register_keys();
  void fail(std::string error);

  // Window messages (window's thread)
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) noexcept;
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void record_geometry();
  void record_geometry_for_close();
  /// The window's size, place and maximized state as they are now.
  void record_placement();
  void fit_webview();
  /// F11: the window covers its monitor without its frame, or returns to the placement it had.
  void toggle_full_screen();
  /// The drafts waiting to be kept for recovery, written now (the session or the window ends).
  void write_drafts();

  // The page's requests (webview2_resources.cpp)
  HRESULT on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void answer(ICoreWebView2WebResourceRequestedEventArgs* args, const HttpAnswer& answer,
              bool with_policy);
  void handle_command(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                      ICoreWebView2WebResourceRequest* request, std::string name);

  // Events to the page
  void emit(std::string_view event, std::string_view payload_json = {});
  void request_close();
  /// The one road of a drop: recorded, then announced to the page.
  void deliver_drop(const std::vector<std::string>& paths);

  const HostLaunch& launch_;
  Win32HostServices services_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::atomic<bool> gone_{false};
  std::optional<std::string> failure_;
  WindowStates states_;
  GeometryRecorder recorder_;
  bool restoring_ = false;
  /// The placement to return to while the window is full screen.
  std::optional<WINDOWPLACEMENT> before_full_screen_;
  EditHistoryMenu edit_history_menu_{[this](std::string_view command) {
    // "undo" or "redo", as a JSON text
    emit("edit-history", "\"" + std::string(command) + "\"");
  }};
};

}  // namespace velinor::host
