// The workspace registry (tickets, the prepared and the active workspace), opening a folder or
// a file, and the read commands that run on the active workspace.
#include "velinor/file_service.h"

#include <algorithm>
#include <optional>

#include "document_save.h"
#include "file_rules.h"
#include "velinor/platform/native_path.h"
#include "velinor/text.h"

namespace velinor {

using files::texts::cannot_open_folder;

namespace {

unexpected<std::string> fail(std::string_view text) {
  return unexpected(std::string(text));
}

bool is_readme_name(std::string_view name) {
  return equals_ignoring_ascii_case(name, "readme.md");
}

bool is_index_name(std::string_view name) {
  return equals_ignoring_ascii_case(name, "index.md");
}

// Compared ignoring ASCII case, so "PNG" and "Jpeg" are accepted.
bool is_supported_image_extension(std::string_view extension) {
  static constexpr std::string_view supported[] = {"png", "jpg", "jpeg", "gif", "webp",
                                                   "svg", "bmp", "ico",  "avif"};
  return std::any_of(std::begin(supported), std::end(supported), [&](std::string_view candidate) {
    return equals_ignoring_ascii_case(extension, candidate);
  });
}

}  // namespace

FileService::FileService(platform::FileSystem& file_system) : file_system_(file_system) {}

// Returns the value after the increment, so the newest ticket equals latest_ticket_ until the next
// opening begins; offer_prepared and activate_workspace detect a newer opening by this equality.
std::uint64_t FileService::next_ticket() {
  return latest_ticket_.fetch_add(1) + 1;
}

// Only the most recent opening may become prepared: an older one that finishes later is refused as
// superseded.
expected<void, std::string> FileService::offer_prepared(const std::string& root,
                                                        std::uint64_t ticket) {
  auto guard = prepared_lock_.lock();
  if (!guard) return fail(cannot_open_folder);
  if (latest_ticket_.load() != ticket) return fail(files::texts::superseded);
  prepared_ = RegisteredWorkspace{ticket, root};
  return {};
}

// Every read command passes through here, so a page still holding an old workspace id is refused
// instead of reading from a newer root.
expected<std::string, std::string> FileService::active_root(std::uint64_t workspace_id) {
  auto guard = registry_lock_.lock();
  if (!guard) return fail(files::texts::registry_unavailable);
  if (!active_ || active_->id != workspace_id) return fail(files::texts::workspace_changed);
  return active_->root;
}

// Locks are taken in the order operation, prepared, registry. The id must still be the latest
// ticket and match the prepared workspace.
expected<void, std::string> FileService::activate_workspace(std::uint64_t workspace_id) {
  auto operation = operation_lock_.lock();
  if (!operation) return fail(cannot_open_folder);
  auto prepared = prepared_lock_.lock();
  if (!prepared) return fail(files::texts::prepared_unavailable);
  if (workspace_id != latest_ticket_.load() || !prepared_ || prepared_->id != workspace_id)
    return fail(files::texts::superseded);
  auto registry = registry_lock_.lock();
  if (!registry) return fail(cannot_open_folder);
  active_ = std::move(prepared_);
  // Moving from an optional leaves it engaged with moved-from contents, so it must be reset
  // explicitly.
  prepared_.reset();
  // A copy is taken so the observer gets consistent values after the registry and prepared locks
  // are released.
  const RegisteredWorkspace now_active = *active_;
  registry.reset();
  prepared.reset();
  // Still under the operation lock, so observers see activations one at a time, in order.
  if (activation_observer_) activation_observer_(now_active.id, now_active.root);
  return {};
}

void FileService::set_activation_observer(
    std::function<void(std::uint64_t, const std::string&)> observer) {
  activation_observer_ = std::move(observer);
}

expected<Workspace, std::string> FileService::open_workspace(const std::string& path_text) {
  // The ticket is taken before waiting for the operation lock. A call that arrives while another
  // opening holds the lock therefore already supersedes it, and the earlier opening's
  // offer_prepared fails.
  const std::uint64_t ticket = next_ticket();
  auto operation = operation_lock_.lock();
  if (!operation) return fail(cannot_open_folder);
  return open_locked(path_text, ticket);
}

expected<Workspace, std::string> FileService::open_locked(const std::string& path_text,
                                                          std::uint64_t ticket) {
  // The canonical path has every link resolved, so the status below describes the real target.
  const auto canonical = file_system_.canonical(path_text);
  if (!canonical) return unexpected(files::read_failure_text(canonical.error()));
  const auto status = file_system_.status(*canonical);
  if (!status) return unexpected(files::read_failure_text(status.error()));

  Workspace workspace;
  workspace.id = ticket;
  std::string root;
  if (status->kind == platform::FileKind::regular) {
    if (!files::is_markdown_path(*canonical)) return fail(files::texts::not_markdown);
    // A root path, or a path with no root part, has no parent folder to serve as the workspace.
    if (platform::is_root_path(*canonical) || platform::root_length(*canonical) == 0)
      return fail(files::texts::no_parent_folder);
    // For example, "/notes/a.md" gives the root "/notes" and the name "a.md".
    root = canonical->substr(0, files::parent_length(*canonical));
    const std::string_view name = files::last_component(*canonical);
    // The page names files by "/"- or "\"-separated paths, so a name holding "\" could only
    // ever be reached as some other file.
    if (name.find('\\') != std::string_view::npos) return fail(files::texts::invalid_path);
    std::string head;
    auto document = files::read_document_in(file_system_, root, name, &head);
    if (!document) return unexpected(std::move(document.error()));
    remember_style(ticket, document->path, head, document->content);
    workspace.initial_document = std::move(*document);
  } else if (status->kind == platform::FileKind::directory) {
    root = *canonical;
    auto folder = file_system_.open_root(root);
    if (!folder) return unexpected(files::read_failure_text(folder.error()));
    auto reader = (*folder)->list();
    if (!reader) return unexpected(files::read_failure_text(reader.error()));
    // The folder's home page: its README, or else its index.md (a site generator's home).
    std::optional<std::string> home;
    bool home_is_readme = false;
    // README.md wins wherever it appears in the listing; otherwise the first index.md seen is
    // used. For example, the order index.md, README.md picks README.md.
    for (;;) {
      // An entry that cannot be fetched ends the search: a listing that failed once has
      // nothing further to report.
      auto item = (*reader)->next();
      if (!item || !*item) break;
      if (is_readme_name((*item)->name)) {
        home = (*item)->name;
        home_is_readme = true;
        break;
      }
      if (!home && is_index_name((*item)->name)) home = (*item)->name;
    }
    if (home) {
      std::string head;
      auto document = files::read_document_in(file_system_, root, *home, &head);
      // A home document that cannot be read becomes a warning; the folder still opens.
      if (document) {
        remember_style(ticket, document->path, head, document->content);
        workspace.initial_document = std::move(*document);
      } else {
        workspace.warning = std::string(home_is_readme ? files::texts::readme_warning_prefix
                                                       : files::texts::index_warning_prefix) +
                            document.error();
      }
    }
  } else {
    return fail(files::texts::neither_file_nor_folder);
  }

  // Any names returned are listed after the fixed text, separated by ", " and ending with "."; the
  // result is joined to an earlier warning with a space.
  if (const auto kept = files::tidy_killed_saves(file_system_, root); !kept.empty()) {
    std::string text(files::save_texts::killed_save_files);
    for (std::size_t i = 0; i < kept.size(); ++i)
      text.append(i == 0 ? "" : ", ").append(files::to_text(kept[i]));
    text.append(".");
    workspace.warning = workspace.warning ? *workspace.warning + " " + text : text;
  }

  workspace.name = files::to_text(files::last_component(root));
  workspace.root_path = files::to_text(platform::display_path(root));
  // The workspace is offered only after it is fully built. If a newer opening has begun, the call
  // returns superseded and the built workspace is discarded.
  if (auto offered = offer_prepared(root, ticket); !offered) return unexpected(offered.error());
  return workspace;
}

expected<DocumentPayload, std::string> FileService::read_document(std::uint64_t workspace_id,
                                                                  const std::string& path) {
  const auto root = active_root(workspace_id);
  if (!root) return unexpected(root.error());
  std::string head;
  // head receives the first three bytes read and is passed to remember_style with the decoded
  // content.
  auto document = files::read_document_in(file_system_, *root, path, &head);
  if (document) remember_style(workspace_id, document->path, head, document->content);
  return document;
}

expected<std::string, std::string> FileService::read_image(std::uint64_t workspace_id,
                                                           const std::string& path) {
  const auto root = active_root(workspace_id);
  if (!root) return unexpected(root.error());
  const auto image = files::resolve_in_workspace(file_system_, *root, path);
  if (!image) return unexpected(image.error());
  // The extension is taken from the canonical path, after links are resolved, so a link named
  // x.png that leads to a file with another extension is refused.
  if (!is_supported_image_extension(files::extension_of(image->path)))
    return fail(files::texts::unsupported_image);
  return files::read_limited(*image, image_size_limit);
}

expected<std::string, std::string> FileService::document_location(std::uint64_t workspace_id,
                                                                  const std::string& path) {
  const auto root = active_root(workspace_id);
  if (!root) return unexpected(root.error());
  // Uses save-side confinement, so only a Markdown path inside the root succeeds. The result is
  // the native canonical path, and on failure only the message is kept, not the code.
  const auto document = files::resolve_save_target(file_system_, *root, path);
  if (!document) return unexpected(document.error().message);
  return document->path;
}

}  // namespace velinor
