// What the view may do: where it may navigate (nowhere off the page), no new windows, the
// context menu's items, the engine's own zoom, and the title it gives the window.
#include "gtk_window.h"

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

namespace velinor::host {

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
  self->edit_history_menu_.add_to(menu, hit);
  tidy_separators(menu);
  if (self->launch_.automation) self->report_context_menu(menu);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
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

}  // namespace velinor::host
