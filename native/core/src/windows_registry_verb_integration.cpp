/*
 * Manages a context-menu verb stored as REG_SZ values through a platform::RegistryStore.
 * chosen_executable picks the program path the verb should launch. verb_values turns that path
 * into the key, name and text of each value. status_for compares those values with what the
 * registry holds, and apply writes or deletes them. set_enabled and status both start again from
 * chosen_executable, so the status returned after a change is read back from the registry rather
 * than assumed.
 */
#include "velinor/registry_verb_integration.h"

#include <optional>
#include <utility>

namespace velinor {

namespace {

using platform::RegistryValue;

// Windows' own numbers: the registry answers as the file system does when a key or value is
// not there, and with ERROR_MORE_DATA when a value does not fit the buffer.
constexpr int file_not_found = 2;
constexpr int path_not_found = 3;
constexpr int more_data = 234;
// The registry's type code for a null-terminated string; every value this file writes or accepts
// has this type.
constexpr std::uint32_t reg_sz = 1;

// "Executable" is read into 32 768 UTF-16 units, as long as a path can be.
constexpr std::size_t record_capacity = 32768 * 2;

// A recorded path is used only when its last component is exactly this name, compared
// case-sensitively.
constexpr std::string_view program_file_name = "Velinor.exe";

bool missing(int code) {
  return code == file_not_found || code == path_not_found;
}

std::string command_key() {
  return std::string(verb_key) + "\\command";
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Returns the text after the last backslash or slash, or the whole path when there is neither; for
// example "C:/a/b.exe" gives "b.exe".
std::string_view file_name(std::string_view path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The path a REG_SZ record holds when it is well formed: a non-empty even size, one
// terminating null at the end and no other.
std::optional<std::string> recorded_path(const RegistryValue& value) {
  const std::string_view data = value.data;
  if (value.type != reg_sz || data.empty() || data.size() % 2 != 0) return std::nullopt;
  const auto units = data.size() / 2;
  const auto unit_is_null = [&](std::size_t i) { return data[2 * i] == 0 && data[2 * i + 1] == 0; };
  // Example: the path "C:" is stored as the bytes 'C' 0 ':' 0 0 0. That is three units with only
  // the last one null, so the first four bytes are turned into text.
  if (!unit_is_null(units - 1)) return std::nullopt;
  for (std::size_t i = 0; i + 1 < units; ++i)
    if (unit_is_null(i)) return std::nullopt;
  return platform::registry_string_text(data.substr(0, data.size() - 2));
}

}  // namespace

std::string registry_failure_text(int code) {
  return "Não foi possível acessar a integração com Windows (código " + std::to_string(code) +
         "). Verifique as permissões do seu perfil e tente novamente.";
}

std::vector<VerbValue> verb_values(std::string_view executable) {
  // The path is quoted so that spaces survive. For C:\P\app.exe the command becomes "C:\P\app.exe"
  // "%1" and the icon becomes "C:\P\app.exe",0. status_for and apply both go through this list in
  // its order.
  const std::string quoted = "\"" + std::string(executable) + "\"";
  const std::string verb(verb_key);
  return {{verb, "", "Abrir com Velinor"},
          {verb, "Icon", quoted + ",0"},
          {verb, "MultiSelectModel", "Single"},
          {command_key(), "", quoted + " \"%1\""}};
}

// Accepts a path that starts with two separators, or with a letter, ':' and a separator.
// "C:app.exe" and "\app.exe" are relative to a drive or a directory, so they fail.
bool is_fully_qualified(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  const bool drive_letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                                 (path[0] >= 'a' && path[0] <= 'z'));
  return drive_letter && path[1] == ':' && is_separator(path[2]);
}

RegistryVerbIntegration::RegistryVerbIntegration(std::unique_ptr<platform::RegistryStore> store)
    : store_(std::move(store)) {}

expected<std::string, std::string> RegistryVerbIntegration::chosen_executable() {
  auto running = store_->running_executable();
  if (!running) return unexpected(std::string(program_not_found_text));

  const std::string key(installation_key);
  if (auto opened = store_->open_key(key); !opened) {
    // A missing installation key falls back to the running program, and so does a missing value or
    // one longer than record_capacity. Only other errors are reported.
    if (missing(opened.error())) return *running;
    return unexpected(registry_failure_text(opened.error()));
  }
  const auto record = store_->query_value(key, "Executable", record_capacity);
  if (!record) {
    if (missing(record.error()) || record.error() == more_data) return *running;
    return unexpected(registry_failure_text(record.error()));
  }
  // A broken record is ignored in favour of the running program, never reported.
  const auto path = recorded_path(*record);
  if (!path || !is_fully_qualified(*path) || file_name(*path) != program_file_name)
    return *running;
  const auto kind = store_->kind(*path);
  if (!kind || *kind != platform::FileKind::regular) return *running;
  return *path;
}

expected<ContextMenuStatus, std::string> RegistryVerbIntegration::status() {
  const auto executable = chosen_executable();
  if (!executable) return unexpected(executable.error());
  return status_for(verb_values(*executable));
}

expected<ContextMenuStatus, std::string> RegistryVerbIntegration::status_for(
    const std::vector<VerbValue>& values) {
  // No verb key at all means disabled. A verb key without its command subkey, or any value that is
  // missing, different or of another type, means needs_update.
  if (auto verb = store_->open_key(std::string(verb_key)); !verb) {
    if (missing(verb.error())) return ContextMenuStatus::disabled;
    return unexpected(registry_failure_text(verb.error()));
  }
  if (auto command = store_->open_key(command_key()); !command) {
    if (missing(command.error())) return ContextMenuStatus::needs_update;
    return unexpected(registry_failure_text(command.error()));
  }
  for (const auto& value : values) {
    const std::string expected_bytes = platform::registry_string_bytes(value.text);
    // Read into exactly the expected size: anything longer does not fit, and differs.
    const auto stored = store_->query_value(value.key, value.name, expected_bytes.size());
    if (!stored) {
      if (missing(stored.error()) || stored.error() == more_data)
        return ContextMenuStatus::needs_update;
      return unexpected(registry_failure_text(stored.error()));
    }
    // Type and bytes are compared together, so a REG_EXPAND_SZ with the same text still counts as
    // different.
    if (*stored != RegistryValue{reg_sz, expected_bytes}) return ContextMenuStatus::needs_update;
  }
  return ContextMenuStatus::enabled;
}

expected<void, std::string> RegistryVerbIntegration::apply(bool enabled,
                                                           const std::vector<VerbValue>& values) {
  if (!enabled) {
    // Deleting a tree that is already gone counts as success, so disabling twice does not fail.
    const auto deleted = store_->delete_tree(std::string(verb_key));
    if (!deleted && !missing(deleted.error()))
      return unexpected(registry_failure_text(deleted.error()));
    return {};
  }
  // Values are written in list order, and the first failure stops the rest, which can leave the
  // earlier values written.
  for (const auto& value : values) {
    const auto written = store_->set_value(
        value.key, value.name, {reg_sz, platform::registry_string_bytes(value.text)});
    if (!written) return unexpected(registry_failure_text(written.error()));
  }
  return {};
}

expected<ContextMenuStatus, std::string> RegistryVerbIntegration::set_enabled(bool enabled) {
  const auto executable = chosen_executable();
  if (!executable) return unexpected(executable.error());
  const auto changed = apply(enabled, verb_values(*executable));
  // Whatever the registry did, Explorer reads the associations again.
  store_->notify_associations_changed();
  if (!changed) return unexpected(changed.error());
  // This fresh status repeats chosen_executable and reads every value back from the registry.
  return status();
}

}  // namespace velinor
