/*
 * Adjusts WebView2's context menu for editable text. add_to first makes the two custom items, then
 * strips the engine's undo and redo, then puts its own at the top. Choosing an item calls the
 * ask_page_ callback with "undo" or "redo" instead of running the engine's command. If any item
 * cannot be made, the menu is left untouched.
 */
#include "webview2_edit_history_menu.h"

#include "webview2_text.h"

namespace velinor::host {
namespace {

// The engine's own "undo" and "redo" work on its history, which the editor does not use: two
// items named "Desfazer" would do different things. A separator left leading goes with them.
void remove_engine_history(ICoreWebView2ContextMenuItemCollection* items) {
  UINT32 count = 0;
  items->get_Count(&count);
  // A removal leaves i where it is, so the next item slides into place and is checked. A separator
  // counts only at index 0, so [undo, redo, separator, cut] loses its first three entries one by
  // one and keeps cut.
  for (UINT32 i = 0; i < count;) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) break;
    LPWSTR raw_name = nullptr;
    item->get_Name(&raw_name);
    const std::string name = take_string(raw_name);
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
    item->get_Kind(&kind);
    const bool leading_separator = i == 0 && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    if (name == "undo" || name == "redo" || leading_separator) {
      items->RemoveValueAtIndex(i);
      --count;
      continue;
    }
    ++i;
  }
}

}  // namespace

ComPtr<ICoreWebView2ContextMenuItem> EditHistoryMenu::item(ICoreWebView2Environment9* environment,
                                                           const wchar_t* label,
                                                           std::string_view command) const {
  ComPtr<ICoreWebView2ContextMenuItem> made;
  // An empty command stands for a separator, which gets no handler.
  const auto kind = command.empty() ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                    : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  if (FAILED(environment->CreateContextMenuItem(label, nullptr, kind, made.put())) || !made) {
    return {};
  }
  if (command.empty()) return made;
  // The menu is made afresh for every request: each item carries its own handler.
  EventRegistrationToken token{};
  // The handler keeps this and a view of command. The callers in add_to pass string literals,
  // which live for the whole program; the menu object itself must outlive the items it made.
  const auto chosen = make_handler<ICoreWebView2CustomItemSelectedEventHandler>(
      IID_ICoreWebView2CustomItemSelectedEventHandler,
      [this, command](ICoreWebView2ContextMenuItem*, IUnknown*) {
        ask_page_(command);
        return S_OK;
      });
  if (FAILED(made->add_CustomItemSelected(chosen.get(), &token))) return {};
  return made;
}

void EditHistoryMenu::add_to(ICoreWebView2Environment* environment,
                             ICoreWebView2ContextMenuTarget* target,
                             ICoreWebView2ContextMenuItemCollection* items) const {
  BOOL editable = FALSE;
  if (environment == nullptr || target == nullptr || items == nullptr ||
      FAILED(target->get_IsEditable(&editable)) || !editable) {
    return;
  }
  const auto custom = ComPtr<ICoreWebView2Environment>::share(environment)
                          .query<ICoreWebView2Environment9>(IID_ICoreWebView2Environment9);
  if (!custom) return;
  const auto undo = item(custom.get(), L"Desfazer", "undo");
  const auto redo = item(custom.get(), L"Refazer", "redo");
  // Both items are made before anything is removed, so a failure leaves the engine's menu whole.
  if (!undo || !redo) return;
  remove_engine_history(items);
  UINT32 count = 0;
  items->get_Count(&count);
  // The separator goes in only when items remain below it. Inserting separator, then redo, then
  // undo at index 0 gives undo, redo, separator, then the rest.
  if (count > 0) {
    if (const auto separator = item(custom.get(), L"", {}))
      items->InsertValueAtIndex(0, separator.get());
  }
  items->InsertValueAtIndex(0, redo.get());
  items->InsertValueAtIndex(0, undo.get());
}

}  // namespace velinor::host
