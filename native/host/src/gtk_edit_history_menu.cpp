#include "gtk_edit_history_menu.h"

#include <utility>

namespace velinor::host {

EditHistoryMenu::EditHistoryMenu(std::function<void(std::string_view command)> ask_page)
    : ask_page_(std::move(ask_page)),
      undo_(g_simple_action_new("undo", nullptr)),
      redo_(g_simple_action_new("redo", nullptr)) {
  for (GSimpleAction* action : {undo_.get(), redo_.get()})
    g_signal_connect(action, "activate", G_CALLBACK(&EditHistoryMenu::on_activate), this);
}

void EditHistoryMenu::add_to(WebKitContextMenu* menu, WebKitHitTestResult* hit) const {
  if (hit == nullptr || !webkit_hit_test_result_context_is_editable(hit)) return;
  // Prepended in reverse: "Desfazer", "Refazer", then the engine's own items.
  webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_prepend(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(redo_.get()), "Refazer", nullptr));
  webkit_context_menu_prepend(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(undo_.get()), "Desfazer", nullptr));
}

void EditHistoryMenu::on_activate(GSimpleAction* action, GVariant*, gpointer data) noexcept {
  const auto* self = static_cast<const EditHistoryMenu*>(data);
  try {
    self->ask_page_(g_action_get_name(G_ACTION(action)));
  } catch (...) {
    // Nothing to undo is better than a program ended by a menu item.
  }
}

}  // namespace velinor::host
