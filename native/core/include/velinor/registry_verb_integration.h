#pragma once
// "Abrir com Velinor" on Windows: a verb in Explorer's menu for ".md" files, under the
// current user's file associations, that starts this copy of the program (or the installed
// one) with the clicked file, without touching the user's default application for Markdown.
// The registry is the only truth for the status.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/context_menu.h"
#include "velinor/expected.h"
#include "velinor/platform/registry_store.h"

namespace velinor {

/// The verb's key and the installation record's key, under HKEY_CURRENT_USER.
inline constexpr std::string_view verb_key =
    "Software\\Classes\\SystemFileAssociations\\.md\\shell\\Velinor";
inline constexpr std::string_view installation_key = "Software\\br.local.velinor\\Installation";

/// The failure text for a registry call that failed with the system error `code`.
[[nodiscard]] std::string registry_failure_text(int code);

/// One REG_SZ value of the verb: its key, its name ("" for the default) and its text.
struct VerbValue {
  std::string key;
  std::string name;
  std::string text;
};

/// The four values this copy writes when the verb starts `executable` (a full path), in the
/// order they are written and compared.
[[nodiscard]] std::vector<VerbValue> verb_values(std::string_view executable);

/// True when `path` is fully qualified: a drive and its root ("C:\", "C:/") or two leading
/// separators (a share, "\\?\..."). "C:name" and "\name" depend on the current drive or folder.
[[nodiscard]] bool is_fully_qualified(std::string_view path);

class RegistryVerbIntegration : public ContextMenuIntegration {
 public:
  explicit RegistryVerbIntegration(std::unique_ptr<platform::RegistryStore> store);

  /// The program the verb starts: the installation record's "Executable" when it is a
  /// well-formed REG_SZ naming, by a fully qualified path, an existing file called exactly
  /// "Velinor.exe"; else the running program. Fails with `program_not_found_text`, or the
  /// registry text when the record exists but cannot be read.
  [[nodiscard]] expected<std::string, std::string> chosen_executable();

  /// No verb key: disabled; the four values byte for byte (type, size, terminating null)
  /// what this copy writes now: enabled; a missing "command" key or any other difference:
  /// needs_update.
  [[nodiscard]] expected<ContextMenuStatus, std::string> status() override;

  /// Enabling writes the four values in order, stopping at the first failure (what was
  /// written stays: the status then reads needs_update); disabling deletes the verb key with
  /// its subkeys, a missing key counting as deleted. Explorer is told either way, even after
  /// a failure; only a program that cannot be located leaves everything untouched.
  [[nodiscard]] expected<ContextMenuStatus, std::string> set_enabled(bool enabled) override;

 private:
  [[nodiscard]] expected<ContextMenuStatus, std::string> status_for(
      const std::vector<VerbValue>& values);
  [[nodiscard]] expected<void, std::string> apply(bool enabled,
                                                  const std::vector<VerbValue>& values);

  std::unique_ptr<platform::RegistryStore> store_;
};

}  // namespace velinor
