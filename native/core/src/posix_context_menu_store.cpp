// The integration over the current user's XDG folders.
#include "velinor/desktop_entry_integration.h"

namespace velinor {

std::unique_ptr<ContextMenuIntegration> user_context_menu_integration() {
  auto locations = platform::user_desktop_entry_locations();
  if (!locations) return std::make_unique<DesktopEntryIntegration>(locations.error().code);
  return std::make_unique<DesktopEntryIntegration>(
      std::make_unique<platform::PosixDesktopEntryStore>(std::move(*locations)));
}

}  // namespace velinor
