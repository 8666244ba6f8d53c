#pragma once
// "Desfazer" and "Refazer" in WebView2's context menu of editable text. The engine's own undo
// would not reach the editor, which keeps a history of its own; so the items hand the request
// to the page, which undoes where the focus is. Runtimes without custom menu items
// (ICoreWebView2Environment9) keep the engine's menu as it is. Window's thread only.
#include <functional>
#include <string_view>
#include <utility>

#include "WebView2.h"
#include "com_ptr.h"

namespace velinor::host {

class EditHistoryMenu {
 public:
  /// `ask_page` receives "undo" or "redo" when an item is chosen.
  explicit EditHistoryMenu(std::function<void(std::string_view command)> ask_page)
      : ask_page_(std::move(ask_page)) {}
  EditHistoryMenu(const EditHistoryMenu&) = delete;
  EditHistoryMenu& operator=(const EditHistoryMenu&) = delete;

  /// Puts the two items and a separator at the top of `items`, in place of the engine's own
  /// "undo" and "redo", when `target` is editable and `environment` can make custom items;
  /// leaves any other menu as it is.
  void add_to(ICoreWebView2Environment* environment, ICoreWebView2ContextMenuTarget* target,
              ICoreWebView2ContextMenuItemCollection* items) const;

 private:
  [[nodiscard]] ComPtr<ICoreWebView2ContextMenuItem> item(ICoreWebView2Environment9* environment,
                                                          const wchar_t* label,
                                                          std::string_view command) const;

  std::function<void(std::string_view)> ask_page_;
};

}  // namespace velinor::host
