// The integration over the current user's registry.
#include "velinor/registry_verb_integration.h"

namespace velinor {

std::unique_ptr<ContextMenuIntegration> user_context_menu_integration() {
  return std::make_unique<RegistryVerbIntegration>(
      std::make_unique<platform::WindowsRegistryStore>());
}

}  // namespace velinor
