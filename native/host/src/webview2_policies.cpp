// What the webview may do: its settings (no dev tools, status bar, own zoom or browser keys),
// the keys the window keeps for itself (F11), where it may navigate (nowhere off the page), no
// new windows, the context menu's items (with the editor's own undo and redo), and the title it
// gives the window.
#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "page_assets.h"
#include "velinor/platform/windows_text.h"
#include "webview2_text.h"
#include "win32_window.h"

namespace velinor::host {

void Window::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webview_->get_Settings(settings.put())) || !settings) return;
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);  // the page hands dropped files over this way
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);  // the page zooms itself
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);  // filtered below
  // The browser's own keys (find, print, reload, zoom, dev tools) go to the page instead;
  // editing keys keep working. Older runtimes lack the later settings: nothing to turn off.
  if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (auto autofill = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    autofill->put_IsPasswordAutosaveEnabled(FALSE);
    autofill->put_IsGeneralAutofillEnabled(FALSE);
  }
  if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    pinch->put_IsPinchZoomEnabled(FALSE);
  }
  if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    swipe->put_IsSwipeNavigationEnabled(FALSE);
  }
}

namespace {

bool modifier_held() {
  for (const int key : {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN, VK_RWIN}) {
    if (GetKeyState(key) < 0) return true;
  }
  return false;
}

}  // namespace

void Window::register_keys() {
  // F11 is the window's, whatever has the focus in the page: the webview hands every key
  // that could be an accelerator to the window before the page sees it.
  EventRegistrationToken token{};
  controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key)) ||
                kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || key != VK_F11 ||
                modifier_held()) {
              return S_OK;
            }
            args->put_Handled(TRUE);
            COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
            // A held key repeats: only its first press toggles.
            if (SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown) return S_OK;
            toggle_full_screen();
            return S_OK;
          })
          .get(),
      &token);
}

namespace {

// The items a reader and editor needs: editing, copying text and images, spelling. Nothing
// that reloads, navigates, opens a window, saves, prints, shares, inspects, or copies an
// address: the page's own addresses (https://velinor.localhost/, blob:) mean nothing outside
// the program.
bool kept_in_context_menu(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kKept{
      "copy", "cut", "paste", "pasteAndMatchStyle", "selectAll", "undo", "redo", "emoji",
      "copyImage", "spellcheck"};
  for (std::string_view kept : kKept) {
    if (name == kept) return true;
  }
  return false;
}

bool is_web_link(ICoreWebView2ContextMenuTarget* target) {
  BOOL has_link = FALSE;
  if (target == nullptr || FAILED(target->get_HasLinkUri(&has_link)) || !has_link) return false;
  LPWSTR link = nullptr;
  target->get_LinkUri(&link);
  const std::string uri = take_string(link);
  return uri.starts_with("https://") || uri.starts_with("http://");
}

void filter_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return;
  ComPtr<ICoreWebView2ContextMenuTarget> target;
  args->get_ContextMenuTarget(target.put());
  const bool web_link = is_web_link(target.get());
  UINT32 count = 0;
  items->get_Count(&count);
  bool previous_was_separator = true;  // none at the start
  for (UINT32 i = 0; i < count;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) break;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
    item->get_Kind(&kind);
    LPWSTR raw_name = nullptr;
    item->get_Name(&raw_name);
    const std::string name = take_string(raw_name);
    const bool separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    const bool kept = separator ? !previous_was_separator
                                : kept_in_context_menu(name) ||
                                      (web_link && name == "copyLinkLocation");
    if (!kept) {
      items->RemoveValueAtIndex(i);
      --count;
      continue;
    }
    previous_was_separator = separator;
    ++i;
  }
  if (count > 0 && previous_was_separator) items->RemoveValueAtIndex(count - 1);
}

}  // namespace

void Window::register_policies() {
  EventRegistrationToken token{};
  // The navigation guard: nothing but the page's own origin, cancelled silently.
  webview_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!path_on_origin(take_string(uri), kWindowsPageOrigin)) args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  // No new windows, ever: handled, and nothing given to open.
  webview_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  // The page names the document it shows ("README.md — Velinor", "* " while a draft
  // differs); the title bar and the taskbar say the same.
  webview_->add_DocumentTitleChanged(
      make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
          IID_ICoreWebView2DocumentTitleChangedEventHandler,
          [this](ICoreWebView2* sender, IUnknown*) {
            LPWSTR raw = nullptr;
            sender->get_DocumentTitle(&raw);
            std::wstring title = raw != nullptr ? raw : L"";
            if (raw != nullptr) CoTaskMemFree(raw);
            if (window_ != nullptr) SetWindowTextW(window_, title.empty() ? kProductName : title.c_str());
            return S_OK;
          })
          .get(),
      &token);
  if (auto menus = webview_.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
    menus->add_ContextMenuRequested(
        make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
            IID_ICoreWebView2ContextMenuRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
              filter_context_menu(args);
              ComPtr<ICoreWebView2ContextMenuTarget> target;
              ComPtr<ICoreWebView2ContextMenuItemCollection> items;
              args->get_ContextMenuTarget(target.put());
              args->get_MenuItems(items.put());
              edit_history_menu_.add_to(environment_.get(), target.get(), items.get());
              return S_OK;
            })
            .get(),
        &token);
  }
}

}  // namespace velinor::host
