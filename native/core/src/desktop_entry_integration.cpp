#include "velinor/desktop_entry_integration.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "velinor/program_icon.h"

namespace velinor {

namespace {

using platform::FailureClass;
using platform::FileKind;
using platform::IntegrationFile;

constexpr std::string_view kProgramName = "velinor";
// As large as the registry value the Windows program accepts (32 768 UTF-16 units); a real
// record is one short line.
constexpr std::size_t kRecordLimit = 65536;
// A mimeapps.list is a few kilobytes; one larger than this is not edited.
constexpr std::size_t kListLimit = 1 << 20;

constexpr std::string_view kMarkdownType = "text/markdown";
constexpr std::string_view kEntryId = "br.local.velinor.desktop";
constexpr std::string_view kDefaultsGroup = "[Default Applications]";
constexpr std::string_view kKeptGroup = "[Kept Default]";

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

// The command of the entry. GLib and KDE look for the program named by the first word before
// they turn "%%" back into "%", so a program whose path has a "%" is refused there; such a
// path is handed to the standard shell, which runs it with the file.
std::string exec_command(std::string_view executable) {
  if (executable.find('%') == std::string_view::npos) return exec_argument(executable) + " %f";
  return "/bin/sh -c " + exec_argument(R"(exec "$0" "$@")") + " " + exec_argument(executable) +
         " %f";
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

// One line of a key file, its end included, and what it holds.
struct KeyFileLine {
  std::size_t start = 0;
  std::size_t end = 0;       // past the line break
  std::string_view content;  // trimmed, without the line break
};

std::vector<KeyFileLine> key_file_lines(std::string_view text) {
  std::vector<KeyFileLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto newline = text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line =
        text.substr(start, (newline == std::string_view::npos ? end : newline) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back({start, end, trim(line)});
    start = end;
  }
  return lines;
}

bool is_group(std::string_view content) {
  return content.starts_with('[');
}

bool is_key(std::string_view content) {
  return !content.empty() && content.front() != '#' && !is_group(content);
}

// The key of a "key=value" line, and its value.
std::pair<std::string_view, std::string_view> key_and_value(std::string_view content) {
  const auto equals = content.find('=');
  if (equals == std::string_view::npos) return {trim(content), {}};
  return {trim(content.substr(0, equals)), trim(content.substr(equals + 1))};
}

// Where the default for `type` is in a mimeapps.list: the index of its line, if any.
std::optional<std::size_t> default_line(const std::vector<KeyFileLine>& lines,
                                        std::string_view type) {
  bool in_defaults = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto content = lines[i].content;
    if (is_group(content)) {
      in_defaults = content == kDefaultsGroup;
    } else if (in_defaults && is_key(content) && key_and_value(content).first == type) {
      return i;
    }
  }
  return std::nullopt;
}

// The value of `key` in `group` of a key file, unescaped; std::nullopt when it is not there or
// the text is not a well-formed key file (broken text is a broken record, ignored like any
// other).
std::optional<std::string> key_file_value(std::string_view text, std::string_view group,
                                          std::string_view key) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool in_group = false;
  std::optional<std::string> value;
  for (const auto& line : key_file_lines(text)) {
    const auto content = line.content;
    if (content.empty() || content.front() == '#') continue;
    if (is_group(content)) {
      if (content.back() != ']') return std::nullopt;
      in_group = content == group;
      continue;
    }
    if (content.find('=') == std::string_view::npos) return std::nullopt;
    const auto [name, raw] = key_and_value(content);
    if (!in_group || name != key) continue;
    // A later line replaces an earlier one, as key files are read.
    value = unescape_value(raw);
    if (!value) return std::nullopt;
  }
  return value;
}

// What enabling added to the user's mimeapps.list to keep their default application, so that
// disabling takes back that and nothing else.
struct KeptDefault {
  std::string value;          // the value of the text/markdown line added
  bool added_group = false;   // the [Default Applications] line was added with it
  bool created_list = false;  // the list did not exist before
};

std::string kept_default_text(const KeptDefault& kept) {
  std::string text(kKeptGroup);
  text += "\nApplication=" + escape_value(kept.value) + "\n";
  text += std::string("AddedGroup=") + (kept.added_group ? "true" : "false") + "\n";
  text += std::string("CreatedList=") + (kept.created_list ? "true" : "false") + "\n";
  return text;
}

std::optional<KeptDefault> parse_kept_default(std::string_view text) {
  auto value = key_file_value(text, kKeptGroup, "Application");
  if (!value || value->empty()) return std::nullopt;
  return KeptDefault{std::move(*value), key_file_value(text, kKeptGroup, "AddedGroup") == "true",
                     key_file_value(text, kKeptGroup, "CreatedList") == "true"};
}

// `list` with `value` as the default for Markdown: one line right under the first
// [Default Applications] line, or that group added at the top when there is none.
std::string with_default(std::string_view list, std::string_view value, bool& added_group) {
  const std::string line = std::string(kMarkdownType) + "=" + std::string(value) + "\n";
  for (const auto& header : key_file_lines(list)) {
    if (header.content != kDefaultsGroup) continue;
    added_group = false;
    std::string out(list);
    const bool ends_line = header.end > header.start && list[header.end - 1] == '\n';
    out.insert(header.end, ends_line ? line : "\n" + line);
    return out;
  }
  added_group = true;
  return std::string(kDefaultsGroup) + "\n" + line + std::string(list);
}

// `list` without what `kept` says was added, or std::nullopt when the line is no longer
// there as it was written (the user changed or removed it: theirs now).
std::optional<std::string> without_default(std::string_view list, const KeptDefault& kept) {
  const auto lines = key_file_lines(list);
  const auto found = default_line(lines, kMarkdownType);
  if (!found || key_and_value(lines[*found].content).second != kept.value) return std::nullopt;

  std::vector<std::size_t> removed{*found};
  if (kept.added_group) {
    std::size_t header = *found;
    while (header > 0 && !is_group(lines[header].content)) --header;
    bool holds_keys = false;
    for (std::size_t i = header + 1; i < lines.size() && !is_group(lines[i].content); ++i)
      holds_keys = holds_keys || (i != *found && is_key(lines[i].content));
    if (!holds_keys) removed.insert(removed.begin(), header);
  }
  std::string out(list);
  for (auto it = removed.rbegin(); it != removed.rend(); ++it)
    out.erase(lines[*it].start, lines[*it].end - lines[*it].start);
  return out;
}

bool named_like_the_program(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return path.substr(slash + 1) == kProgramName;
}

}  // namespace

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
  entry += "Icon=br.local.velinor\n";
  entry += "TryExec=" + escape_value(executable) + "\n";
  entry += "Exec=" + escape_value(exec_command(executable)) + "\n";
  entry += "MimeType=text/markdown;\n";
  entry += "NoDisplay=true\n";
  entry += "Terminal=false\n";
  return entry;
}

std::optional<std::string> recorded_executable(std::string_view record) {
  auto value = key_file_value(record, "[Installation]", "Executable");
  if (value && value->empty()) return std::nullopt;
  return value;
}

DesktopEntryIntegration::DesktopEntryIntegration(std::unique_ptr<platform::DesktopEntryStore> store)
    : store_(std::move(store)) {}

DesktopEntryIntegration::DesktopEntryIntegration(int code) : setup_error_(code) {}

expected<std::string, std::string> DesktopEntryIntegration::chosen_executable() {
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

expected<ContextMenuStatus, std::string> DesktopEntryIntegration::status() {
  const auto executable = chosen_executable();
  if (!executable) return unexpected(executable.error());
  return status_for(desktop_entry_text(*executable));
}

expected<ContextMenuStatus, std::string> DesktopEntryIntegration::status_for(
    const std::string& entry) {
  const auto found = store_->read(IntegrationFile::entry, entry.size());
  if (!found) return unexpected(failure(found.error()));
  if (!found->has_value()) return ContextMenuStatus::disabled;
  return **found == entry ? ContextMenuStatus::enabled : ContextMenuStatus::needs_update;
}

expected<void, std::string> DesktopEntryIntegration::keep_default() {
  const auto list = store_->read(IntegrationFile::default_applications, kListLimit);
  if (!list) return unexpected(failure(list.error()));
  if (list->has_value() && (*list)->size() > kListLimit)
    return unexpected(failure({FailureClass::other, EFBIG}));
  // A default the user chose stays theirs, and outranks the entry.
  if (list->has_value() && default_line(key_file_lines(**list), kMarkdownType)) return {};

  // With no default chosen, the desktop takes the first application that names the type,
  // and the user's own entries come first: the entry would take over. Writing down what the
  // desktop opens Markdown with now keeps it. When that is already this program (the entry
  // is there), or nothing opens Markdown, there is nothing to keep.
  const auto current = store_->default_application(std::string(kMarkdownType));
  if (!current || *current == kEntryId) return {};

  KeptDefault kept{*current + ";", false, !list->has_value()};
  const std::string changed = with_default(list->value_or(""), kept.value, kept.added_group);
  // The note comes first: a list changed without it could never be given back.
  if (auto noted = store_->write(IntegrationFile::kept_default, kept_default_text(kept)); !noted)
    return unexpected(failure(noted.error()));
  if (auto written = store_->write(IntegrationFile::default_applications, changed); !written) {
    (void)store_->remove(IntegrationFile::kept_default);
    return unexpected(failure(written.error()));
  }
  return {};
}

expected<void, std::string> DesktopEntryIntegration::give_back_default() {
  const auto note = store_->read(IntegrationFile::kept_default, kRecordLimit);
  if (!note) return unexpected(failure(note.error()));
  if (!note->has_value()) return {};
  if (const auto kept = parse_kept_default(**note)) {
    const auto list = store_->read(IntegrationFile::default_applications, kListLimit);
    if (!list) return unexpected(failure(list.error()));
    if (list->has_value() && (*list)->size() <= kListLimit) {
      if (const auto restored = without_default(**list, *kept)) {
        const auto put = kept->created_list && restored->empty()
                             ? store_->remove(IntegrationFile::default_applications)
                             : store_->write(IntegrationFile::default_applications, *restored);
        if (!put) return unexpected(failure(put.error()));
      }
    }
  }
  if (auto removed = store_->remove(IntegrationFile::kept_default); !removed)
    return unexpected(failure(removed.error()));
  return {};
}

expected<void, std::string> DesktopEntryIntegration::apply(bool enabled, const std::string& entry) {
  const auto step = [this](platform::FsResult<void> done) -> expected<void, std::string> {
    if (!done) return unexpected(failure(done.error()));
    return {};
  };
  if (enabled) {
    // The default is looked up before the entry exists, and the icon is in place before the
    // entry names it.
    if (auto kept = keep_default(); !kept) return kept;
    if (auto icon = step(store_->write(IntegrationFile::icon, program_icon_svg())); !icon)
      return icon;
    return step(store_->write(IntegrationFile::entry, entry));
  }
  if (auto removed = step(store_->remove(IntegrationFile::entry)); !removed) return removed;
  if (auto icon = step(store_->remove(IntegrationFile::icon)); !icon) return icon;
  return give_back_default();
}

expected<ContextMenuStatus, std::string> DesktopEntryIntegration::set_enabled(bool enabled) {
  const auto executable = chosen_executable();
  if (!executable) return unexpected(executable.error());
  const std::string entry = desktop_entry_text(*executable);
  const auto changed = apply(enabled, entry);
  // Whatever happened on disk, the desktop reads the folder again.
  store_->refresh();
  if (!changed) return unexpected(changed.error());
  return status_for(entry);
}

}  // namespace velinor
