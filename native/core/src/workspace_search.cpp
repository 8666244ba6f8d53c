// search_workspace: walks the active workspace with the listing's rules, reads each document
// with the reading rules and looks for the query in it, several documents at a time, keeping
// the answer in the walk's order.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "file_rules.h"
#include "velinor/platform/native_path.h"
#include "text_search.h"
#include "velinor/file_service.h"
#include "velinor/record_json.h"

namespace velinor {

/// One stop of the walk: a document to search, or a folder that could not be listed.
struct WalkItem {
  files::ListedEntry entry;
  bool unlisted_folder = false;
};

struct SearchWalk {
  std::uint64_t workspace_id = 0;
  std::vector<WalkItem> items;
};

namespace {

constexpr std::string_view query_too_long_text = "A busca aceita no máximo 1000 caracteres.";
constexpr std::string_view superseded_text = "A busca foi substituída por uma mais recente.";

/// The folders and documents under the root in the tree's order: each folder's entries in
/// listing order, a subfolder's whole content where the subfolder stands. A real folder is
/// walked once, however many links lead to it, so links can neither loop nor multiply it;
/// the listing of a linked folder names its documents by their real paths anyway.
class Walk {
 public:
  Walk(platform::FileSystem& file_system, const std::string& root,
       const std::function<bool()>& superseded)
      : file_system_(file_system), root_(root), superseded_(superseded) {}

  [[nodiscard]] expected<std::vector<WalkItem>, std::string> run() {
    auto top = listing_of(root_);
    if (!top) return unexpected(std::move(top.error()));
    visited_.insert(root_);
    struct Frame {
      std::vector<files::ListedEntry> entries;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({std::move(*top)});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.entries.size()) {
        stack.pop_back();
        continue;
      }
      files::ListedEntry& entry = frame.entries[frame.next++];
      if (!entry.entry.is_directory) {
        items_.push_back({std::move(entry), false});
        continue;
      }
      if (!visited_.insert(entry.target).second) continue;
      if (superseded_()) return unexpected(std::string(superseded_text));
      auto listed = listing_of(entry.target);
      if (!listed) {
        items_.push_back({std::move(entry), true});
        continue;
      }
      stack.push_back({std::move(*listed)});  // `frame` and `entry` are not used past here
    }
    return std::move(items_);
  }

 private:
  // Each folder is opened from the root down, links not followed, so a folder exchanged for a
  // link after an earlier step saw it is left out rather than followed.
  expected<std::vector<files::ListedEntry>, std::string> listing_of(const std::string& folder) {
    const auto opened = files::open_confined(file_system_, root_, folder);
    if (!opened) return unexpected(files::read_failure_text(opened.error()));
    return files::sorted_listing(file_system_, root_, *opened);
  }

  platform::FileSystem& file_system_;
  const std::string& root_;
  const std::function<bool()>& superseded_;
  std::unordered_set<std::string> visited_;
  std::vector<WalkItem> items_;
};

enum class Outcome : unsigned char { pending, skipped, searched, matched };

/// Searches the walk from `offset` on several threads. Documents are taken in walk order;
/// the page ends at the document that brings the page's last result, and what the threads
/// read past it is dropped.
class ParallelSearch {
 public:
  ParallelSearch(platform::FileSystem& file_system, const std::string& root,
                 const std::vector<WalkItem>& items, std::size_t offset, std::string_view query,
                 const std::function<bool()>& superseded)
      : file_system_(file_system),
        root_(root),
        items_(items),
        offset_(offset),
        query_(query),
        superseded_(superseded),
        outcomes_(items.size() - offset, Outcome::pending),
        results_(items.size() - offset),
        next_claim_(offset),
        frontier_(offset),
        end_(items.size()) {}

  /// False when a newer search started meanwhile.
  [[nodiscard]] bool run() {
    const std::size_t threads = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1, items_.size() - offset_);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back([this] { work(); });
    work();
    for (auto& helper : helpers) helper.join();
    if (failure_) std::rethrow_exception(failure_);
    return !superseded_seen_;
  }

  [[nodiscard]] SearchPage page() {
    SearchPage page;
    for (std::size_t i = offset_; i < end_; ++i) {
      switch (outcomes_[i - offset_]) {
        case Outcome::matched:
          page.results.push_back(std::move(results_[i - offset_]));
          ++page.searched;
          break;
        case Outcome::searched:
          ++page.searched;
          break;
        case Outcome::skipped:
        case Outcome::pending:
          ++page.skipped;
          break;
      }
    }
    if (end_ < items_.size()) page.next_offset = end_;
    return page;
  }

 private:
  void work() noexcept {
    try {
      search::DocumentMatcher matcher(query_);
      std::string buffer;
      HeldFolder folder;
      while (!halt_.load(std::memory_order_relaxed)) {
        const std::size_t i = next_claim_.fetch_add(1);
        if (i >= items_.size()) break;
        if (superseded_()) {
          superseded_seen_ = true;
          halt_ = true;
          break;
        }
        SearchResult result;
        const Outcome outcome = examine(items_[i], matcher, buffer, folder, result);
        finish(i, outcome, std::move(result));
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      halt_ = true;
    }
  }

  // The reading rules of read_document, but for the revision, which a search has no use for.
  /// The folder of the documents a thread read last, held open: the walk keeps a folder's
  /// documents together, so each folder is opened from the root once per stretch.
  struct HeldFolder {
    std::string path;
    std::shared_ptr<platform::Folder> folder;
  };

  // Each document's folder is opened anew from the root for each page (a later page may run
  // long after the walk), and what its names lead to now is only read when it is still inside.
  std::optional<files::Confined> open_document(const std::string& path, HeldFolder& held) {
    if (platform::is_root_path(path) || platform::root_length(path) == 0) return std::nullopt;
    const std::string parent = path.substr(0, files::parent_length(path));
    if (!held.folder || held.path != parent) {
      held = {};
      auto opened = files::open_confined(file_system_, root_, parent);
      if (!opened || !opened->is_folder()) return std::nullopt;
      held = {parent, std::move(opened->folder)};
    }
    std::string name(files::last_component(path));
    const auto status = held.folder->entry_status(name);
    if (!status) return std::nullopt;
    return files::Confined{path, held.folder, std::move(name), *status};
  }

  Outcome examine(const WalkItem& item, search::DocumentMatcher& matcher, std::string& buffer,
                  HeldFolder& folder, SearchResult& result) {
    if (item.unlisted_folder) return Outcome::skipped;
    const std::string& path = item.entry.target;
    if (!files::is_markdown_path(path)) return Outcome::skipped;
    const auto document = open_document(path, folder);
    if (!document) return Outcome::skipped;
    auto bytes = files::read_bounded(*document, document_size_limit, std::move(buffer));
    if (!bytes) return Outcome::skipped;
    std::optional<std::string> utf16;
    const auto text = files::decode_text_view(*bytes, utf16);
    Outcome outcome = Outcome::skipped;
    if (text) {
      auto matches = matcher.match(*text);
      outcome = Outcome::searched;
      if (matches.count > 0) {
        outcome = Outcome::matched;
        result = SearchResult{item.entry.entry.path, item.entry.entry.name, matches.count,
                              std::move(matches.snippets)};
      }
    }
    buffer = std::move(*bytes);
    return outcome;
  }

  void finish(std::size_t i, Outcome outcome, SearchResult result) {
    const std::lock_guard lock(mutex_);
    outcomes_[i - offset_] = outcome;
    results_[i - offset_] = std::move(result);
    if (halt_) return;
    while (frontier_ < items_.size() && outcomes_[frontier_ - offset_] != Outcome::pending) {
      if (outcomes_[frontier_ - offset_] == Outcome::matched) ++found_;
      ++frontier_;
      if (found_ == search_page_size) {
        end_ = frontier_;
        halt_ = true;
        return;
      }
    }
  }

  platform::FileSystem& file_system_;
  const std::string& root_;
  const std::vector<WalkItem>& items_;
  const std::size_t offset_;
  const std::string_view query_;
  const std::function<bool()>& superseded_;

  std::mutex mutex_;  // guards what follows, but for the atomics
  std::vector<Outcome> outcomes_;
  std::vector<SearchResult> results_;
  std::atomic<std::size_t> next_claim_;
  std::atomic<bool> halt_{false};
  std::atomic<bool> superseded_seen_{false};
  std::size_t frontier_;  ///< every document before it is done
  std::size_t found_ = 0;
  std::size_t end_;  ///< where this page ends
  std::exception_ptr failure_;
};

}  // namespace

expected<SearchPage, std::string> FileService::search_workspace(std::uint64_t workspace_id,
                                                                const std::string& query,
                                                                std::uint64_t offset) {
  const std::uint64_t ticket = latest_search_.fetch_add(1) + 1;
  const auto root = active_root(workspace_id);
  if (!root) return unexpected(root.error());
  if (search::character_count(query) > search_query_limit)
    return unexpected(std::string(query_too_long_text));
  if (search::is_blank(query)) return SearchPage{};

  const std::function<bool()> superseded = [this, ticket] {
    return latest_search_.load(std::memory_order_relaxed) != ticket;
  };
  std::shared_ptr<const SearchWalk> walk;
  if (offset > 0) {
    const std::lock_guard lock(last_walk_lock_);
    if (last_walk_ && last_walk_->workspace_id == workspace_id) walk = last_walk_;
  }
  if (!walk) {
    auto items = Walk(file_system_, *root, superseded).run();
    if (!items) return unexpected(std::move(items.error()));
    walk = std::make_shared<const SearchWalk>(SearchWalk{workspace_id, std::move(*items)});
    const std::lock_guard lock(last_walk_lock_);
    last_walk_ = walk;
  }
  const std::vector<WalkItem>& items = walk->items;
  if (offset >= items.size()) return SearchPage{};

  ParallelSearch search(file_system_, *root, items, static_cast<std::size_t>(offset), query,
                        superseded);
  if (!search.run()) return unexpected(std::string(superseded_text));
  return search.page();
}

std::string json_text(const SearchPage& page) {
  std::string out = "{\"results\":[";
  for (std::size_t i = 0; i < page.results.size(); ++i) {
    const SearchResult& result = page.results[i];
    if (i > 0) out += ',';
    out += "{\"path\":";
    append_json_string(out, result.path);
    out += ",\"name\":";
    append_json_string(out, result.name);
    out += ",\"matchCount\":" + std::to_string(result.match_count);
    out += ",\"snippets\":[";
    for (std::size_t j = 0; j < result.snippets.size(); ++j) {
      const SearchSnippet& snippet = result.snippets[j];
      if (j > 0) out += ',';
      out += "{\"line\":" + std::to_string(snippet.line);
      out += ",\"matchIndex\":" + std::to_string(snippet.match_index);
      out += ",\"text\":";
      append_json_string(out, snippet.text);
      out += ",\"start\":" + std::to_string(snippet.start);
      out += ",\"end\":" + std::to_string(snippet.end) + "}";
    }
    out += "]}";
  }
  out += "],\"searched\":" + std::to_string(page.searched);
  out += ",\"skipped\":" + std::to_string(page.skipped);
  out += ",\"nextOffset\":";
  out += page.next_offset ? std::to_string(*page.next_offset) : "null";
  out += '}';
  return out;
}

}  // namespace velinor
