/*
 * Gives each context-menu status its text for the page. The return after the switch covers values
 * outside the enum.
 */
#include "velinor/context_menu.h"

namespace velinor {

std::string_view context_menu_status_text(ContextMenuStatus status) {
  switch (status) {
    case ContextMenuStatus::disabled:
      return "disabled";
    case ContextMenuStatus::enabled:
      return "enabled";
    case ContextMenuStatus::needs_update:
      return "needsUpdate";
  }
  return "needsUpdate";
}

}  // namespace velinor
