// Building the window and its webview, its life from the first message to the end, the close
// request, the geometry it records, and drops.
#include "win32_window.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "page_assets.h"
#include "velinor/platform/windows_text.h"
#include "webview2_loader.h"
#include "webview2_text.h"
#include "win32_main_thread.h"
#include "win32_session.h"

namespace velinor::host {
namespace {

// The class name registered for the one main window.
constexpr const wchar_t* kWindowClass = L"br.local.velinor.main";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;
constexpr int kIconResource = 1;

/// The outer size of a window whose inner (client) area is `width` × `height` physical pixels.
SIZE outer_size(int width, int height, UINT dpi) {
  RECT rect{0, 0, width, height};
  AdjustWindowRectExForDpi(&rect, kStyle, FALSE, kExStyle, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Converts logical pixels to physical ones at `dpi`, rounding; for example 800 at 144 DPI gives
// 800 × 144 / 96 = 1200.
int scaled(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// Lists the whole area of every monitor in desktop coordinates (not the work areas) for
// plan_restore to check a saved position against.
std::vector<Rect> connected_monitors() {
  std::vector<Rect> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR, HDC, LPRECT area, LPARAM data) noexcept -> BOOL {
        reinterpret_cast<std::vector<Rect>*>(data)->push_back(
            {area->left, area->top, area->right - area->left, area->bottom - area->top});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

}  // namespace

// ---- building ------------------------------------------------------------------------------

std::optional<std::string> Window::build() {
  // Order matters: jobs need the window before they can be posted, the saved states before
  // placing, and a writable data folder before the webview writes there.
  create_window();
  if (window_ == nullptr) {
    return "a janela não pôde ser criada (código " + std::to_string(GetLastError()) + ")";
  }
  set_job_window(window_);
  dispatcher_ = launch_.make_dispatcher(services_);
  if (!dispatcher_) return std::string("a tabela de comandos não pôde ser criada");
  if (launch_.watch_workspace) {
    // The watcher may call from any thread, so each change is posted to the window's thread and
    // dropped once the window is gone.
    launch_.watch_workspace([this](const std::string& payload) {
      post_to_window([this, payload] {
        if (!gone_.load()) emit("workspace-changed", payload);
      });
    });
  }
  states_ = read_window_states();
  place_window();
  if (auto error = ensure_writable_folder(data_folder())) return error;
  // Creation is asynchronous: failure_ holds only what failed so far; later failures destroy the
  // window and come back from run().
  create_webview();
  return failure_;
}

void Window::create_window() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &Window::window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  // Passing this as the creation parameter lets window_proc attach the object on WM_NCCREATE. The
  // default position and size are placeholders that place_window replaces.
  window_ = CreateWindowExW(kExStyle, kWindowClass, kProductName, kStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                            instance, this);
}

// Places the hidden window and then shows it, either restored from the saved record or at the
// default size on the primary monitor.
void Window::place_window() {
  const UINT dpi = GetDpiForWindow(window_);
  int show = SW_SHOWNORMAL;
  // First start, or nothing to restore: the configured size, centred on the primary monitor.
  const SIZE size = outer_size(scaled(kDefaultWidth, dpi), scaled(kDefaultHeight, dpi), dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  // Centring example: a work area 1920 wide and a window 1000 wide give left = 0 + (1920 − 1000) /
  // 2 = 460. A window wider than the area gives a negative offset, which the next lines pull back
  // to the area's edge.
  RECT target{work.left + (work.right - work.left - size.cx) / 2,
              work.top + (work.bottom - work.top - size.cy) / 2, 0, 0};
  target.left = std::max(target.left, work.left);
  target.top = std::max(target.top, work.top);
  target.right = target.left + size.cx;
  target.bottom = target.top + size.cy;

  // Only the record under kWindowLabel is used; any other labels read at start are kept and
  // written back by run().
  const auto saved = states_.find(kWindowLabel);
  const auto plan = saved == states_.end()
                        ? std::nullopt
                        : plan_restore(saved->second, connected_monitors());
  if (plan) {
    // Start from the saved record, so the moves the restore itself causes change nothing.
    recorder_ = GeometryRecorder(saved->second);
    // The restored inner size is never below the scaled minimum, so a record smaller than the
    // current minimum still opens at a usable size.
    const SIZE restored = outer_size(std::max<int>(static_cast<int>(plan->width), scaled(kMinWidth, dpi)),
                                     std::max<int>(static_cast<int>(plan->height), scaled(kMinHeight, dpi)),
                                     dpi);
    if (plan->position) {
      target.left = plan->position->first;
      target.top = plan->position->second;
    } else {
      target.left = work.left + (work.right - work.left - restored.cx) / 2;
      target.top = work.top + (work.bottom - work.top - restored.cy) / 2;
    }
    target.right = target.left + restored.cx;
    target.bottom = target.top + restored.cy;
    if (plan->maximize) show = SW_SHOWMAXIMIZED;
  }
  // Moves and sizes made by the restore arrive synchronously, while these calls run.
  recorder_.set_restoring(true);
  // Makes record_geometry ignore the WM_MOVE and WM_SIZE that SetWindowPos and ShowWindow send.
  restoring_ = true;
  SetWindowPos(window_, nullptr, target.left, target.top, target.right - target.left,
               target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window_, show);
  UpdateWindow(window_);
  restoring_ = false;
  recorder_.set_restoring(false);
}

void Window::create_webview() {
  const WebView2Loader& loader = webview2_loader();
  if (loader.create_environment == nullptr) {
    fail("o carregador do WebView2 não está disponível");
    return;
  }
  // The user data folder is the one ensure_writable_folder checked in build().
  const std::wstring data = data_folder();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT result, ICoreWebView2Environment* environment) {
        return on_environment(result, environment);
      });
  // No environment options: the program adds no browser arguments of its own.
  const HRESULT result = loader.create_environment(nullptr, data.c_str(), nullptr, handler.get());
  if (FAILED(result)) fail("o WebView2 não pôde ser iniciado (" + hresult_text(result) + ")");
}

HRESULT Window::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  // The window may have been destroyed while the environment was being created; nothing more is
  // built then.
  if (gone_.load()) return S_OK;
  if (FAILED(result) || environment == nullptr) {
    fail("o ambiente do WebView2 não pôde ser criado (" + hresult_text(result) + ")");
    return S_OK;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [this](HRESULT done, ICoreWebView2Controller* controller) {
        return on_controller(done, controller);
      });
  // The controller is hosted in window_; on_controller continues once it exists.
  const HRESULT started = environment_->CreateCoreWebView2Controller(window_, handler.get());
  if (FAILED(started)) {
    fail("a área da página não pôde ser criada (" + hresult_text(started) + ")");
  }
  return S_OK;
}

HRESULT Window::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (gone_.load()) return S_OK;
  if (FAILED(result) || controller == nullptr) {
    fail("a área da página não pôde ser criada (" + hresult_text(result) + ")");
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    fail("a página não pôde ser obtida do WebView2");
    return S_OK;
  }
  // Settings, resources, policies and handlers are all in place before Navigate, so the first page
  // load already sees them.
  apply_settings();
  register_resources();
  register_policies();
  register_messages();
  register_keys();
  const std::wstring bridge = platform::windows::widen(host_bridge_script("windows"));
  // Added before navigation so the bridge script runs in the first document too.
  webview_->AddScriptToExecuteOnDocumentCreated(bridge.c_str(), nullptr);
  // Sized to the client area before it becomes visible.
  fit_webview();
  controller_->put_IsVisible(TRUE);
  const std::wstring page = platform::windows::widen(kWindowsPageUrl);
  const HRESULT navigated = webview_->Navigate(page.c_str());
  if (FAILED(navigated)) fail("a página não pôde ser aberta (" + hresult_text(navigated) + ")");
  return S_OK;
}

void Window::fail(std::string error) {
  // Keeps the first error only; destroy() ends the message loop, so run() returns this error.
  if (!failure_) failure_ = std::move(error);
  destroy();
}

// ---- window messages --------------------------------------------------------------------------

LRESULT CALLBACK Window::window_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) noexcept {
  if (message == WM_NCCREATE) {
    // WM_NCCREATE is the first message that carries the creation parameter; messages sent earlier
    // find no object and go to DefWindowProcW.
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    auto* window = static_cast<Window*>(create->lpCreateParams);
    window->window_ = hwnd;  // messages arrive before CreateWindowExW returns
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, message, w, l);
  // An exception must not leave a noexcept window procedure, where it would end the process.
  try {
    return self->handle(message, w, l);
  } catch (...) {
    return DefWindowProcW(hwnd, message, w, l);
  }
}

LRESULT Window::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case kRunJobsMessage:
      run_posted_jobs();
      return 0;
    case WM_GETMINMAXINFO: {
      // Never smaller than the minimum inner size, at whatever scale the monitor has.
      const UINT dpi = GetDpiForWindow(window_ != nullptr ? window_ : GetDesktopWindow());
      const SIZE least = outer_size(scaled(kMinWidth, dpi), scaled(kMinHeight, dpi), dpi);
      auto* limits = reinterpret_cast<MINMAXINFO*>(l);
      limits->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // The suggested rectangle is the one Windows computes for the new DPI; applying it rescales
      // the window.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // The webview is resized before the geometry is recorded.
      fit_webview();
      record_geometry();
      return 0;
    case WM_MOVE:
      record_geometry();
      // Lets the webview move the content it shows outside its own area along with the window.
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      // Focus given to the window is passed on to the page.
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      record_geometry_for_close();
      request_close();
      return 0;  // never closed here: the page answers with close_window
    case WM_QUERYENDSESSION:
      // The session ends whatever the page would ask: its drafts are kept for recovery instead.
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns, without WM_DESTROY.
      if (w != FALSE) write_drafts();
      return 0;
    case WM_DESTROY:
      // gone_ is set first, so webview callbacks and posted jobs that arrive later do nothing.
      gone_.store(true);
      write_drafts();
      // Clears the queued jobs and makes later posts be dropped.
      set_job_window(nullptr);
      if (controller_) controller_->Close();
      // Ends the loop in run().
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, w, l);
  }
}

// Makes the webview cover the whole client area; does nothing before the controller exists.
void Window::fit_webview() {
  if (!controller_ || window_ == nullptr) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void Window::record_geometry() {
  // Moves and sizes made while restoring or in full screen are not the user's and are never
  // recorded.
  if (window_ == nullptr || restoring_ || before_full_screen_) return;
  const bool minimized = IsIconic(window_) != FALSE;
  const bool maximized = IsZoomed(window_) != FALSE;
  RECT inner{}, outer{};
  GetClientRect(window_, &inner);
  GetWindowRect(window_, &outer);
  // The recorder receives the inner size and the outer position together with the minimized and
  // maximized flags.
  recorder_.resized(static_cast<std::uint32_t>(inner.right - inner.left),
                    static_cast<std::uint32_t>(inner.bottom - inner.top), minimized, maximized);
  recorder_.moved(outer.left, outer.top, minimized, maximized);
}

void Window::record_geometry_for_close() {
  // Full screen lasts for the session only: the record keeps the window as it was before (taken
  // on the way in), and says it was not full screen.
  if (!before_full_screen_) record_placement();
  recorder_.set_flags(IsWindowVisible(window_) != FALSE, true, false);
}

void Window::record_placement() {
  const bool minimized = IsIconic(window_) != FALSE;
  const bool maximized = IsZoomed(window_) != FALSE;
  RECT inner{}, outer{};
  GetClientRect(window_, &inner);
  GetWindowRect(window_, &outer);
  recorder_.close_requested(static_cast<std::uint32_t>(inner.right - inner.left),
                            static_cast<std::uint32_t>(inner.bottom - inner.top), outer.left,
                            outer.top, minimized, maximized);
}

// Enters or leaves full screen; before_full_screen_ holds the placement to return to and is set
// only while full screen lasts.
void Window::toggle_full_screen() {
  // The moves and sizes on the way in and out are not the user's: nothing is recorded.
  restoring_ = true;
  if (before_full_screen_) {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    // The overlapped style bits go back first, so the restored placement gets its frame again.
    SetWindowLongPtrW(window_, GWL_STYLE, style | LONG_PTR{kStyle});
    SetWindowPlacement(window_, &*before_full_screen_);
    // SWP_FRAMECHANGED makes Windows recompute the frame after the style change.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    before_full_screen_.reset();
  } else {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // When the placement or the monitor cannot be read, the window stays as it is.
    if (GetWindowPlacement(window_, &placement) &&
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      // Recorded before before_full_screen_ is set, while the window still has its normal
      // geometry.
      record_placement();
      before_full_screen_ = placement;
      const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
      SetWindowLongPtrW(window_, GWL_STYLE, style & ~LONG_PTR{kStyle});
      // The whole monitor, not the work area, so the taskbar is covered as well.
      const RECT& area = monitor.rcMonitor;
      SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left,
                   area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
  }
  restoring_ = false;
}

void Window::write_drafts() {
  if (!launch_.write_drafts) return;
  // Called from WM_DESTROY and WM_ENDSESSION, where an exception would be of no use to anyone.
  try {
    launch_.write_drafts();
  } catch (...) {
    // A draft that cannot be written stays in the editor while the window lives; nothing more
    // can be done for it at the end.
  }
}

// ---- events to the page ------------------------------------------------------------------

void Window::emit(std::string_view event, std::string_view payload_json) {
  // Before the webview exists, events are dropped.
  if (!webview_) return;
  const std::wstring script = platform::windows::widen(emit_script(event, payload_json));
  // No completion handler: whether the page ran the script is not checked.
  webview_->ExecuteScript(script.c_str(), nullptr);
}

void Window::request_close() {
  // The page decides (it may ask about unsaved work) and answers with close_window. A page
  // that is not listening, not loaded or crashed cannot answer: then the window closes
  // directly, so the user is never left with a window that will not close.
  if (!webview_) {
    destroy();
    return;
  }
  const std::wstring script = platform::windows::widen(emit_script("close-requested", {}));
  auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [this](HRESULT result, LPCWSTR value) {
        // The script's value is the number of listeners reached, as JSON.
        const bool heard = SUCCEEDED(result) && value != nullptr && value[0] >= L'1' &&
                           value[0] <= L'9';
        // Checking gone_ means a window already destroyed is not destroyed again.
        if (!heard && !gone_.load()) destroy();
        return S_OK;
      });
  if (FAILED(webview_->ExecuteScript(script.c_str(), handler.get()))) destroy();
}

// ---- drops ------------------------------------------------------------------------------------

void Window::register_messages() {
  auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        // Only the page itself may hand files over, and only with the drop's own message.
        LPWSTR source = nullptr;
        // The origin check stops any other document in the webview from handing paths over.
        if (FAILED(args->get_Source(&source)) ||
            !path_on_origin(take_string(source), kWindowsPageOrigin)) {
          return S_OK;
        }
        LPWSTR text = nullptr;
        if (FAILED(args->TryGetWebMessageAsString(&text)) || take_string(text) != kDropMessage) {
          return S_OK;
        }
        // The attached objects are only reachable through the newer
        // ICoreWebView2WebMessageReceivedEventArgs2 interface; an older runtime ignores the drop.
        auto with_objects = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::share(args)
                                .query<ICoreWebView2WebMessageReceivedEventArgs2>(
                                    IID_ICoreWebView2WebMessageReceivedEventArgs2);
        ComPtr<ICoreWebView2ObjectCollectionView> objects;
        if (!with_objects || FAILED(with_objects->get_AdditionalObjects(objects.put())) ||
            !objects) {
          return S_OK;
        }
        UINT32 count = 0;
        // When the count cannot be read it stays 0, and an empty list is delivered.
        objects->get_Count(&count);
        std::vector<std::string> paths;
        for (UINT32 i = 0; i < count; ++i) {
          ComPtr<IUnknown> object;
          if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
          // Objects that are not files are skipped.
          auto file = object.query<ICoreWebView2File>(IID_ICoreWebView2File);
          LPWSTR path = nullptr;
          if (file && SUCCEEDED(file->get_Path(&path)) && path != nullptr) {
            paths.push_back(take_string(path));
          }
        }
        deliver_drop(paths);
        return S_OK;
      });
  // The token is not kept: the handler stays registered for the webview's whole life.
  EventRegistrationToken token{};
  webview_->add_WebMessageReceived(handler.get(), &token);
}

void Window::deliver_drop(const std::vector<std::string>& paths) {
  // take_drop decides whether the paths become an event; the page hears nothing when it returns no
  // payload.
  if (auto payload = take_drop(launch_.record_drop, paths)) emit("paths-dropped", *payload);
}

// ---- the end ------------------------------------------------------------------------------------

std::optional<std::string> Window::run() {
  MSG message;
  // The loop also ends when GetMessageW returns -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A failed start returns before saving, so it never overwrites the saved geometry.
  if (failure_) return failure_;
  states_[kWindowLabel] = recorder_.geometry();
  write_window_states(states_);
  return std::nullopt;
}

}  // namespace velinor::host
