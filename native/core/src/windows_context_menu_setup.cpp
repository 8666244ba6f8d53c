// The Explorer integration over the registry comes with its own rules; until then the two
// commands answer that it is unavailable.
#include "velinor/context_menu.h"

namespace velinor {

std::unique_ptr<ContextMenuIntegration> user_context_menu_integration() {
  return nullptr;
}

}  // namespace velinor
