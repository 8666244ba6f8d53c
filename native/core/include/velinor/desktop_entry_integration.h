#pragma once
// "Abrir com Velinor" on Linux: the user's own desktop entry that offers this copy
// of the program for Markdown files, with the program's icon, without changing the default
// application. The entry on disk is the only truth for the status; nothing is cached between
// calls.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velinor/context_menu.h"
#include "velinor/expected.h"
#include "velinor/platform/desktop_entry_store.h"

namespace velinor {

/// The failure text for a system error number `code` while reading or changing the entry.
[[nodiscard]] std::string integration_failure_text(int code);

/// The complete entry this copy writes when the program is `executable` (an absolute path).
[[nodiscard]] std::string desktop_entry_text(std::string_view executable);

/// The "Executable" value of the "[Installation]" group of an installation record, unescaped,
/// or std::nullopt when the record has none or is not a well-formed key file there.
[[nodiscard]] std::optional<std::string> recorded_executable(std::string_view record);

/// The two commands of the settings dialog over a store. Calls may run on several workers
/// at once: each reads the entry fresh and the store replaces it in one step, so the last
/// writer wins and no reader sees half an entry.
class DesktopEntryIntegration : public ContextMenuIntegration {
 public:
  explicit DesktopEntryIntegration(std::unique_ptr<platform::DesktopEntryStore> store);
  /// An integration whose store could not be set up: every call answers the failure text
  /// with `code`.
  explicit DesktopEntryIntegration(int code);

  /// The program the entry points to: the installation record's, when it names an existing
  /// regular file called exactly "velinor" by an absolute path; else the running program.
  /// Fails with `program_not_found_text`, or the failure text when the record exists but
  /// cannot be read.
  [[nodiscard]] expected<std::string, std::string> chosen_executable();

  /// No entry: disabled; an entry byte for byte what this copy writes now: enabled;
  /// anything else in its place: needs_update. Fails with a final Portuguese text.
  [[nodiscard]] expected<ContextMenuStatus, std::string> status() override;

  /// Enabling writes the icon and the entry; when the user has chosen no default application
  /// for Markdown, it first writes the one the desktop uses now into the user's mimeapps.list,
  /// so the entry does not take over. Disabling removes the entry and the icon, and takes that
  /// line back if it is still as written. Then tells the desktop and reads the status back.
  /// When the program cannot be located nothing is touched.
  [[nodiscard]] expected<ContextMenuStatus, std::string> set_enabled(bool enabled) override;

 private:
  [[nodiscard]] expected<ContextMenuStatus, std::string> status_for(const std::string& entry);
  [[nodiscard]] expected<void, std::string> apply(bool enabled, const std::string& entry);
  [[nodiscard]] expected<void, std::string> keep_default();
  [[nodiscard]] expected<void, std::string> give_back_default();

  std::unique_ptr<platform::DesktopEntryStore> store_;
  int setup_error_ = 0;
};

}  // namespace velinor
