// "Salvar como…": the draft written where the save dialog chose, in its document's encoding
// and line breaks, when the document itself was removed or renamed by another program, or
// changed there. The page never names the target: only the native dialog does.
#include <algorithm>
#include <array>

#include "document_save.h"
#include "file_rules.h"
#include "velinor/file_service.h"
#include "velinor/platform/native_path.h"

namespace velinor {

namespace {

/// Remembered styles are few bytes each; this many covers any session's documents.
constexpr std::size_t remembered_styles_limit = 1024;
/// A new copy is readable by everyone and writable by its owner, as editors make files.
constexpr std::uint32_t new_copy_permissions = 0644;

unexpected<CommandError> refuse(ErrorCode code, std::string_view message) {
  return unexpected(CommandError{code, std::string(message)});
}

std::string line_break_sample(std::string_view text) {
  switch (files::dominant_line_break(text)) {
    case files::LineBreak::crlf:
      return "\r\n";
    case files::LineBreak::cr:
      return "\r";
    case files::LineBreak::lf:
      break;
  }
  return "\n";
}

}  // namespace

void FileService::remember_style(std::uint64_t workspace_id, const std::string& path,
                                 std::string_view head, std::string_view text) {
  DocumentStyle style{std::string(head.substr(0, 3)), line_break_sample(text)};
  const std::lock_guard lock(styles_lock_);
  if (styles_.size() >= remembered_styles_limit) styles_.clear();
  styles_[{workspace_id, path}] = std::move(style);
}

std::optional<FileService::DocumentStyle> FileService::remembered_style(
    std::uint64_t workspace_id, const std::string& path) {
  const std::lock_guard lock(styles_lock_);
  const auto found = styles_.find({workspace_id, path});
  if (found == styles_.end()) return std::nullopt;
  return found->second;
}

expected<std::string, std::string> FileService::save_as_suggestion(std::uint64_t workspace_id,
                                                                   const std::string& path) {
  const auto root = active_root(workspace_id);
  if (!root) return unexpected(root.error());
  if (const auto document = files::resolve_save_target(file_system_, *root, path)) {
    return document->path;
  }
  // Gone: where it was, when the page's path is a plain relative one (the dialog starts in the
  // open folder when that folder is gone too); otherwise the open folder with its name.
  std::string relative = path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const bool plain = !relative.empty() && relative.front() != '/' &&
                     relative.find(':') == std::string::npos &&
                     ("/" + relative + "/").find("/../") == std::string::npos;
  if (!plain) {
    const auto cut = relative.find_last_of('/');
    relative = cut == std::string::npos ? relative : relative.substr(cut + 1);
    if (relative.empty() || relative == "." || relative == "..") relative = "documento.md";
  }
  return *root + (root->ends_with('/') ? "" : "/") + relative;
}

expected<SavedCopy, CommandError> FileService::save_document_as(std::uint64_t workspace_id,
                                                                const std::string& path,
                                                                const std::string& content,
                                                                const std::string& target) {
  auto operation = operation_lock_.lock();
  if (!operation) return refuse(ErrorCode::io, files::texts::registry_unavailable);
  const auto root = active_root(workspace_id);
  if (!root) return refuse(ErrorCode::invalid, root.error());

  // The style of the document as it is on disk, else as it was last read.
  DocumentStyle style{"", "\n"};
  std::optional<std::string> decoded;
  if (const auto document = files::resolve_save_target(file_system_, *root, path)) {
    if (const auto bytes = files::read_current(*document)) {
      if (const auto text = files::decode_text_view(*bytes, decoded)) {
        style = {bytes->substr(0, std::min<std::size_t>(bytes->size(), 3)),
                 line_break_sample(*text)};
      }
    }
  } else if (auto remembered = remembered_style(workspace_id, path)) {
    style = std::move(*remembered);
  }
  if (auto checked = files::check_utf8_text(content); !checked)
    return refuse(ErrorCode::invalid, checked.error());
  auto encoded = files::encode_document(content, style.head, style.line_break);
  if (!encoded) return unexpected(std::move(encoded.error()));

  const std::size_t parent = files::parent_length(target);
  const std::string name(files::last_component(target));
  if (parent == 0 || name.empty() || parent >= target.size())
    return refuse(ErrorCode::invalid, files::texts::invalid_path);
  const auto folder_path = file_system_.canonical(target.substr(0, parent));
  if (!folder_path) return unexpected(files::save_failure(folder_path.error()));
  auto opened = file_system_.open_root(*folder_path);
  if (!opened) return unexpected(files::save_failure(opened.error()));
  platform::Folder& folder = **opened;

  const auto existing = folder.entry_status(name);
  const bool replacing = existing.has_value();
  if (!existing && existing.error().failure_class != platform::FailureClass::not_found)
    return unexpected(files::save_failure(existing.error()));
  if (replacing && existing->kind == platform::FileKind::directory)
    return refuse(ErrorCode::invalid, files::save_texts::not_a_file);
  if (replacing && existing->kind == platform::FileKind::regular &&
      (existing->permissions & 0222) == 0)
    return refuse(ErrorCode::permission, files::save_texts::read_only);

  const auto bytes = encoded->bytes();
  auto temporary = replacing && existing->kind == platform::FileKind::regular
                       ? files::write_temporary(folder, bytes, *existing)
                       : files::write_new_temporary(folder, bytes, new_copy_permissions);
  if (!temporary) return unexpected(temporary.error());
  const auto renamed = folder.rename(temporary->name, name);
  temporary->file.reset();
  if (!renamed) {
    (void)folder.remove_file(temporary->name);
    return unexpected(files::save_failure(renamed.error()));
  }
  (void)folder.sync();

  // The target as written, in the canonical form the workspace's root has.
  const char separator = folder_path->find('\\') != std::string::npos ? '\\' : '/';
  const std::string written =
      *folder_path + (folder_path->ends_with(separator) ? "" : std::string(1, separator)) + name;
  SavedCopy copy{files::to_text(platform::display_path(written)), std::nullopt};
  if (files::is_inside(written, *root) && files::is_markdown_path(written)) {
    if (auto relative = files::relative_path(written, *root)) {
      // Taken before the text moves into the answer: the bytes are views into it.
      const std::uint64_t byte_length = bytes[0].size() + bytes[1].size();
      std::string revision = files::document_revision_of(bytes);
      std::string text = std::move(encoded->text);
      const std::string_view mark = files::utf8_byte_order_mark;
      if (!encoded->in_utf16 && encoded->mark.empty() && text.starts_with(mark))
        text.erase(0, mark.size());
      remember_style(workspace_id, *relative, style.head, style.line_break);
      copy.document = DocumentPayload{std::move(*relative), files::to_text(name), std::move(text),
                                      byte_length, std::move(revision)};
    }
  }
  return copy;
}

}  // namespace velinor
