#include "velinor/context_menu.h"

#include <cerrno>

namespace velinor {

namespace {

using platform::FailureClass;
using platform::FileKind;

constexpr std::string_view kProgramName = "velinor";
// As large as the registry value the Windows program accepts (32 768 UTF-16 units); a real
// record is one short line.
constexpr std::size_t kRecordLimit = 65536;

std::string failure(const platform::FsError& error) {
  return integration_failure_text(error.code);
}

// A key-file string value: the escapes of the Desktop Entry format.
std::string escape_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of an Exec line, always quoted so that any path (spaces, quotes, dollar signs)
// reaches the program as one argument and is never expanded; "%" is doubled because inside
// an Exec line it introduces a field code.
std::string exec_argument(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> unescape_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool named_like_the_program(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return path.substr(slash + 1) == kProgramName;
}

}  // namespace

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

std::string integration_failure_text(int code) {
  return "Não foi possível acessar a integração com o sistema (código " + std::to_string(code) +
         "). Verifique as permissões do seu perfil e tente novamente.";
}

std::string desktop_entry_text(std::string_view executable) {
  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Version=1.0\n";
  entry += "Name=Velinor\n";
  entry += "GenericName=Leitor de Markdown\n";
  entry += "Comment=Abrir com Velinor\n";
  entry += "TryExec=" + escape_value(executable) + "\n";
  entry += "Exec=" + escape_value(exec_argument(executable)) + " %f\n";
  entry += "MimeType=text/markdown;\n";
  entry += "NoDisplay=true\n";
  entry += "Terminal=false\n";
  return entry;
}

std::optional<std::string> recorded_executable(std::string_view record) {
  // Broken text is a broken record: ignored, like any other.
  if (record.find('\0') != std::string_view::npos) return std::nullopt;
  bool in_group = false;
  std::optional<std::string> value;
  while (!record.empty()) {
    const auto end = record.find('\n');
    std::string_view line = record.substr(0, end);
    record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto content = trim(line);
    if (content.empty() || content.front() == '#') continue;
    if (content.front() == '[') {
      if (content.back() != ']') return std::nullopt;
      in_group = content == "[Installation]";
      continue;
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (!in_group || trim(content.substr(0, equals)) != "Executable") continue;
    // A later line replaces an earlier one, as key files are read.
    value = unescape_value(trim(content.substr(equals + 1)));
    if (!value) return std::nullopt;
  }
  if (value && value->empty()) return std::nullopt;
  return value;
}

ContextMenuIntegration::ContextMenuIntegration(std::unique_ptr<platform::DesktopEntryStore> store)
    : store_(std::move(store)) {}

ContextMenuIntegration::ContextMenuIntegration(int code) : setup_error_(code) {}

expected<std::string, std::string> ContextMenuIntegration::chosen_executable() {
  if (store_ == nullptr) return unexpected(integration_failure_text(setup_error_));
  auto running = store_->running_executable();
  if (!running) return unexpected(std::string(program_not_found_text));

  const auto record = store_->read_installation_record(kRecordLimit);
  if (!record) return unexpected(failure(record.error()));
  if (!record->has_value()) return *running;
  const auto recorded = recorded_executable(**record);
  if (!recorded || recorded->front() != '/' || !named_like_the_program(*recorded)) return *running;
  // A record naming something that is not there (or not a file) is ignored, not an error.
  const auto kind = store_->kind(*recorded);
  if (!kind || *kind != FileKind::regular) return *running;
  return *recorded;
}

expected<ContextMenuStatus, std::string> ContextMenuIntegration::status() {
  const auto executable = chosen_executable();
  if (!executable) return unexpected(executable.error());
  return status_for(desktop_entry_text(*executable));
}

expected<ContextMenuStatus, std::string> ContextMenuIntegration::status_for(
    const std::string& entry) {
  const auto found = store_->read_entry(entry.size());
  if (!found) return unexpected(failure(found.error()));
  if (!found->has_value()) return ContextMenuStatus::disabled;
  return **found == entry ? ContextMenuStatus::enabled : ContextMenuStatus::needs_update;
}

expected<ContextMenuStatus, std::string> ContextMenuIntegration::set_enabled(bool enabled) {
  const auto executable = chosen_executable();
  if (!executable) return unexpected(executable.error());
  const std::string entry = desktop_entry_text(*executable);
  const auto changed = enabled ? store_->write_entry(entry) : store_->remove_entry();
  // Whatever happened on disk, the desktop reads the folder again.
  store_->refresh();
  if (!changed) return unexpected(failure(changed.error()));
  return status_for(entry);
}

std::unique_ptr<ContextMenuIntegration> user_context_menu_integration() {
  auto locations = platform::user_desktop_entry_locations();
  if (!locations) return std::make_unique<ContextMenuIntegration>(locations.error().code);
  return std::make_unique<ContextMenuIntegration>(
      std::make_unique<platform::PosixDesktopEntryStore>(std::move(*locations)));
}

}  // namespace velinor
