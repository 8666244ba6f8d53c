#pragma once
// "Desfazer" and "Refazer" in the context menu of editable text. The engine's menu offers
// neither, and the engine's own undo would not reach the editor, which keeps a history of its
// own; so the items hand the request to the page, which undoes where the focus is.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "gobject_ptr.h"

namespace velinor::host {

class EditHistoryMenu {
 public:
  /// `ask_page` receives "undo" or "redo" when an item is chosen (window's thread).
  explicit EditHistoryMenu(std::function<void(std::string_view command)> ask_page);
  EditHistoryMenu(const EditHistoryMenu&) = delete;
  EditHistoryMenu& operator=(const EditHistoryMenu&) = delete;

  /// Puts the two items and a separator at the top of `menu` when `hit` is editable text;
  /// leaves any other menu as it is.
  void add_to(WebKitContextMenu* menu, WebKitHitTestResult* hit) const;

 private:
  static void on_activate(GSimpleAction* action, GVariant*, gpointer self) noexcept;

  std::function<void(std::string_view)> ask_page_;
  GObjectPtr<GSimpleAction> undo_;
  GObjectPtr<GSimpleAction> redo_;
};

}  // namespace velinor::host
