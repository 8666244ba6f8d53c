// The recovery files are written as saves are: a temporary file beside the target, flushed,
// then renamed over it, so a file found at the next start is a whole draft or the previous one.
#include "velinor/draft_store.h"

#include <array>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "file_rules.h"
#include "program_files.h"
#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace velinor {

namespace {

using nlohmann::json;

constexpr std::string_view file_extension = ".json";
/// JSON may spell each byte of a draft as up to six: a file larger than that is not ours.
constexpr std::uint64_t recovery_file_limit = document_size_limit * 6 + 65536;

}  // namespace

namespace {

// Compact JSON (indent -1) with non-ASCII left as is; the replace handler turns ill-formed UTF-8
// into U+FFFD instead of throwing, so any draft text can be stored.
std::string json_string(std::string_view text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Unlike write, this text has no "path" field, so find would reject it as a recovery file.
std::string json_text(const RecoveredDraft& draft) {
  return "{\"revision\":" + json_string(draft.revision) + ",\"content\":" +
         json_string(draft.content) + "}";
}

// An empty folder turns the store off: no writer thread is started, and every method returns at
// once.
DraftStore::DraftStore(platform::FileSystem& file_system, std::string folder,
                       std::chrono::milliseconds quiet)
    : file_system_(file_system), folder_(std::move(folder)), quiet_(quiet) {
  if (!folder_.empty()) writer_ = std::thread([this] { run(); });
}

// stopping_ is set under the lock so that run sees it after waking. Joining first means the final
// write_pending also flushes drafts whose quiet period had not yet run out, so nothing kept is
// lost at shutdown.
DraftStore::~DraftStore() {
  {
    const std::lock_guard lock(pending_lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  write_pending();
}

// The name is the SHA-256 of the document path plus ".json". Because a name alone cannot confirm
// which document it belongs to, find also compares the stored "path".
std::string DraftStore::file_name(const std::string& document) const {
  return files::document_revision(document) + std::string(file_extension);
}

// Replaces any earlier pending draft for the document and restarts its quiet period. For example,
// with quiet 2 s, calls at t=0 and t=1.5 s write only the second draft, no earlier than t=3.5 s.
// The notify makes run recompute its deadline.
void DraftStore::keep(const std::string& document, std::string revision, std::string content) {
  if (folder_.empty()) return;
  {
    const std::lock_guard lock(pending_lock_);
    pending_[document] = {{std::move(revision), std::move(content)},
                          std::chrono::steady_clock::now() + quiet_};
  }
  changed_.notify_all();
}

// The disk lock is taken first, so a write already running finishes before the removal. Erasing
// the pending draft stops the writer from recreating the file later. A missing folder or file
// counts as success.
expected<void, std::string> DraftStore::discard(const std::string& document) {
  if (folder_.empty()) return {};
  const std::lock_guard disk(disk_lock_);
  {
    const std::lock_guard lock(pending_lock_);
    pending_.erase(document);
  }
  auto folder = file_system_.open_root(folder_);
  if (!folder) {
    if (folder.error().failure_class == platform::FailureClass::not_found) return {};
    return unexpected(std::string("Não foi possível descartar o rascunho guardado."));
  }
  const auto removed = (*folder)->remove_file(file_name(document));
  if (!removed && removed.error().failure_class != platform::FailureClass::not_found) {
    return unexpected(std::string("Não foi possível descartar o rascunho guardado."));
  }
  return {};
}

// A pending draft is newer than anything on disk, so it is returned without reading the file. Any
// read or format failure gives nothing.
std::optional<RecoveredDraft> DraftStore::find(const std::string& document) {
  if (folder_.empty()) return std::nullopt;
  {
    const std::lock_guard lock(pending_lock_);
    if (const auto found = pending_.find(document); found != pending_.end()) {
      return found->second.draft;
    }
  }
  const std::lock_guard disk(disk_lock_);
  auto folder = file_system_.open_root(folder_);
  if (!folder) return std::nullopt;
  const auto bytes = files::read_program_file(std::shared_ptr<platform::Folder>(std::move(*folder)),
                                              folder_, file_name(document), recovery_file_limit);
  if (!bytes) return std::nullopt;
  // With exceptions off, bad JSON parses to a discarded value, which fails the is_object check
  // below.
  const json record = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return std::nullopt;
  const auto path = record.find("path");
  const auto revision = record.find("revision");
  const auto content = record.find("content");
  if (path == record.end() || revision == record.end() || content == record.end() ||
      !path->is_string() || !revision->is_string() || !content->is_string() ||
      path->get_ref<const std::string&>() != files::to_text(document)) {
    return std::nullopt;
  }
  return RecoveredDraft{revision->get<std::string>(), content->get<std::string>()};
}

// Swaps out the whole map, so every pending draft is written whatever its due time. Drafts kept
// after the swap wait for the writer thread.
void DraftStore::write_pending() {
  if (folder_.empty()) return;
  const std::lock_guard disk(disk_lock_);
  std::map<std::string, Pending> due;
  {
    const std::lock_guard lock(pending_lock_);
    due.swap(pending_);
  }
  for (const auto& [document, pending] : due) write(document, pending.draft);
}

void DraftStore::run() {
  std::unique_lock lock(pending_lock_);
  while (!stopping_) {
    if (pending_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto next = pending_.begin()->second.due;
    for (const auto& entry : pending_) next = std::min(next, entry.second.due);
    // no_timeout means a notify came (or a spurious wake-up): a keep may have moved the earliest
    // deadline, or stopping_ may be set, so the loop starts over.
    if (changed_.wait_until(lock, next) == std::cv_status::no_timeout) continue;
    // Taken in the lock order: the disk first, then the pending drafts.
    lock.unlock();
    const std::lock_guard disk(disk_lock_);
    lock.lock();
    std::vector<std::pair<std::string, RecoveredDraft>> ready;
    const auto now = std::chrono::steady_clock::now();
    // Only drafts already due are taken; later ones stay pending, as does any keep that arrived
    // while the lock was released.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.due <= now) {
        ready.emplace_back(it->first, std::move(it->second.draft));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    // The files are written without the pending lock, so keep never waits on disk I/O. The disk
    // lock is still held, so discard and find wait for these writes.
    lock.unlock();
    for (const auto& [document, draft] : ready) write(document, draft);
    lock.lock();
  }
}

void DraftStore::write(const std::string& document, const RecoveredDraft& draft) {
  // A draft that cannot be written stays in the editor, where the user still has it; there is
  // no one to tell about it at the program's end.
  auto folder = file_system_.open_root(folder_);
  if (!folder) return;
  // The document path is stored as text so that find can check that the file belongs to the
  // document it was asked about.
  const std::string text = "{\"path\":" + json_string(files::to_text(document)) +
                           ",\"revision\":" + json_string(draft.revision) +
                           ",\"content\":" + json_string(draft.content) + "}";
  (void)files::replace_program_file(**folder, file_name(document), text);
}

}  // namespace velinor
