#pragma once
// "Abrir com Velinor" in the system's file menus: what the settings dialog asks of the
// integration, whatever form it takes on this system (a desktop entry on Linux, a verb in
// the registry on Windows). The system is the only truth for the status; nothing is cached
// between calls, and calls may run on several workers at once (the last writer wins).
#include <memory>
#include <string>
#include <string_view>

#include "velinor/expected.h"

namespace velinor {

enum class ContextMenuStatus { disabled, enabled, needs_update };

/// "disabled", "enabled" or "needsUpdate", as the page receives them.
[[nodiscard]] std::string_view context_menu_status_text(ContextMenuStatus status);

inline constexpr std::string_view program_not_found_text =
    "Não foi possível localizar o Velinor. Abra o aplicativo novamente.";

class ContextMenuIntegration {
 public:
  virtual ~ContextMenuIntegration() = default;

  /// disabled: nothing of the integration is there; enabled: all of it is exactly what this
  /// copy writes now; needs_update: anything else. Fails with a final Portuguese text.
  [[nodiscard]] virtual expected<ContextMenuStatus, std::string> status() = 0;

  /// Adds or removes the integration, tells the system's menus, and reads the status back.
  /// When the program cannot be located nothing is touched. Fails with a final text.
  [[nodiscard]] virtual expected<ContextMenuStatus, std::string> set_enabled(bool enabled) = 0;
};

/// The integration of this system for the current user.
[[nodiscard]] std::unique_ptr<ContextMenuIntegration> user_context_menu_integration();

}  // namespace velinor
