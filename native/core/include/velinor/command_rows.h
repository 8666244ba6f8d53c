#pragma once
// The rows of the command table, one per command. `Files` is FileService in the program; tests put
// a stand-in of the same shape there.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/command_table.h"
#include "velinor/context_menu.h"
#include "velinor/draft_store.h"
#include "velinor/expected.h"
#include "velinor/host_services.h"
#include "velinor/input_state.h"
#include "velinor/recent_folders.h"
#include "velinor/record_json.h"
#include "velinor/workspace_search.h"

namespace velinor {

/// Checks a web address for open_external: its normalised text, or the final rejection text.
using UrlCheck = std::function<expected<std::string, std::string>(std::string_view text)>;

namespace rows_detail {

inline CommandReply reply(const expected<void, std::string>& outcome) {
  return outcome ? result_reply("null") : text_rejection(outcome.error());
}

template <typename Record>
CommandReply reply(const expected<Record, std::string>& outcome) {
  return outcome ? result_reply(json_text(*outcome)) : text_rejection(outcome.error());
}

inline CommandReply reply(const expected<std::vector<RecentFolderView>, std::string>& outcome) {
  return outcome ? result_reply(json_text(*outcome)) : text_rejection(outcome.error());
}

template <typename Record>
CommandReply reply(const std::optional<Record>& found) {
  return result_reply(found ? json_text(*found) : "null");
}

template <typename Record>
CommandReply reply(const expected<std::optional<Record>, std::string>& outcome) {
  if (!outcome) return text_rejection(outcome.error());
  return result_reply(*outcome ? json_text(**outcome) : "null");
}

inline CommandReply reply(const expected<ContextMenuStatus, std::string>& outcome) {
  if (!outcome) return text_rejection(outcome.error());
  return result_reply("\"" + std::string(context_menu_status_text(*outcome)) + "\"");
}

/// The raw bytes of a file (read_image), not JSON.
inline CommandReply bytes_or_rejection(expected<std::string, std::string>&& bytes) {
  return bytes ? bytes_reply(std::move(*bytes)) : text_rejection(bytes.error());
}

inline CommandReply reply(const expected<DocumentPayload, CommandError>& saved) {
  return saved ? result_reply(json_text(*saved)) : error_rejection(saved.error());
}

inline CommandReply unavailable() {
  return text_rejection(unavailable_feature_text);
}

/// The JSON type each argument type is read from.
template <typename T>
expected<T, std::string> take(CommandArguments& arguments, std::string_view key);
template <>
inline expected<std::uint64_t, std::string> take(CommandArguments& arguments,
                                                 std::string_view key) {
  return arguments.unsigned_number(key);
}
template <>
inline expected<std::string, std::string> take(CommandArguments& arguments,
                                               std::string_view key) {
  return arguments.text(key);
}
template <>
inline expected<bool, std::string> take(CommandArguments& arguments, std::string_view key) {
  return arguments.boolean(key);
}

template <typename... Values, typename Operation, std::size_t... I>
CommandReply decode_and_run(CommandArguments& arguments, RejectionForm form,
                            const std::array<std::string_view, sizeof...(Values)>& keys,
                            Operation& operation, std::index_sequence<I...>) {
  std::tuple<std::optional<Values>...> values;
  std::string failure;
  // In the order of the keys, stopping at the first that fails: its text is the answer.
  const bool decoded = ([&] {
    auto value = take<Values>(arguments, keys[I]);
    if (!value) {
      failure = std::move(value.error());
      return false;
    }
    std::get<I>(values) = std::move(*value);
    return true;
  }() && ...);
  if (!decoded) return argument_rejection(form, failure);
  return operation(std::move(*std::get<I>(values))...);
}

}  // namespace rows_detail

/// A row's work: decodes `keys` as `Values` in order (the first that fails is the rejection, in
/// `form`) and hands them to `operation`, which answers the reply.
template <typename... Values, typename Operation>
std::function<CommandReply(CommandArguments&)> with_arguments(
    RejectionForm form, std::array<std::string_view, sizeof...(Values)> keys,
    Operation operation) {
  return [form, keys, operation = std::move(operation)](CommandArguments& arguments) mutable {
    return rows_detail::decode_and_run<Values...>(arguments, form, keys, operation,
                                                  std::index_sequence_for<Values...>{});
  };
}

/// Without `context_menu`, `drafts` or `recent` (tests of other rows) their commands answer
/// that the feature is unavailable.
template <typename Files>
std::vector<CommandRow> command_rows(Files& files, InputState& input, HostServices& host,
                                     UrlCheck check_url,
                                     ContextMenuIntegration* context_menu = nullptr,
                                     DraftStore* drafts = nullptr,
                                     RecentFolders* recent = nullptr) {
  using rows_detail::reply;
  using Id = std::uint64_t;
  using Text = std::string;
  constexpr auto text = RejectionForm::text;
  constexpr auto worker = Lane::worker;
  // The host's own calls wait for the window's thread (a dialog), or must answer at once
  // however busy the workers are: each gets a thread of its own.
  constexpr auto waiting = Lane::waiting;

  std::vector<CommandRow> rows;
  rows.push_back({"activate_workspace", text, worker, with_arguments<Id>(text, {"workspaceId"},
      [&files](Id id) { return reply(files.activate_workspace(id)); })});
  rows.push_back({"choose_workspace", text, waiting, with_arguments<Text>(text, {"kind"},
      [&input, &host](const Text& kind) { return reply(input.choose_workspace(kind, host)); })});
  rows.push_back({"close_window", text, waiting, with_arguments<>(text, {},
      [&host] { return reply(host.close_window()); })});
  rows.push_back({"context_menu_status", text, worker, with_arguments<>(text, {},
      [context_menu] {
        return context_menu ? reply(context_menu->status()) : rows_detail::unavailable();
      })});
  // The drafts are kept under the document's canonical path inside the open folder, never under
  // a name the page gave.
  rows.push_back({"discard_draft", text, worker,
      with_arguments<Id, Text>(text, {"workspaceId", "path"},
      [&files, drafts](Id id, const Text& path) {
        if (drafts == nullptr) return rows_detail::unavailable();
        const auto document = files.document_location(id, path);
        if (!document) return text_rejection(document.error());
        return reply(drafts->discard(*document));
      })});
  rows.push_back({"keep_draft", text, worker,
      with_arguments<Id, Text, Text, Text>(text, {"workspaceId", "path", "revision", "content"},
      [&files, drafts](Id id, const Text& path, Text revision, Text content) {
        if (drafts == nullptr) return rows_detail::unavailable();
        const auto document = files.document_location(id, path);
        if (!document) return text_rejection(document.error());
        drafts->keep(*document, std::move(revision), std::move(content));
        return result_reply("null");
      })});
  // The recent folders: the page names an entry by its position in the list, and only the
  // folders this side recorded when they were opened are ever opened from it.
  rows.push_back({"forget_recent_folder", text, worker,
      with_arguments<Id>(text, {"index"}, [recent](Id index) {
        return recent != nullptr ? reply(recent->forget(index)) : rows_detail::unavailable();
      })});
  rows.push_back({"last_place", text, worker,
      with_arguments<Id>(text, {"workspaceId"}, [&files, recent](Id id) {
        if (recent == nullptr) return rows_detail::unavailable();
        const auto root = files.active_root(id);
        if (!root) return text_rejection(root.error());
        const auto folder = recent->find(*root);
        if (!folder || !folder->document) return result_reply("null");
        return result_reply(json_text(LastPlace{*folder->document, folder->place}));
      })});
  rows.push_back({"list_directory", text, worker,
      with_arguments<Id, Text, Id>(text, {"workspaceId", "path", "offset"},
      [&files](Id id, const Text& path, Id offset) {
        return reply(files.list_directory(id, path, offset));
      })});
  rows.push_back({"open_recent_folder", text, worker,
      with_arguments<Id>(text, {"index"}, [&files, recent](Id index) {
        if (recent == nullptr) return rows_detail::unavailable();
        const auto folder = recent->at(index);
        if (!folder) return text_rejection(folder.error());
        return reply(files.open_workspace(folder->root));
      })});
  rows.push_back({"open_dropped_path", text, worker, with_arguments<Text>(text, {"path"},
      [&input](const Text& path) { return reply(input.open_dropped_path(path)); })});
  // A refused address never reaches the desktop; the browser gets the normalised text, not the
  // page's. The check needs no file system and the shell call only starts a browser.
  rows.push_back({"open_external", text, waiting, with_arguments<Text>(text, {"url"},
      [&host, check_url = std::move(check_url)](const Text& url) {
        const auto href = check_url(url);
        return href ? reply(host.open_uri(*href)) : text_rejection(href.error());
      })});
  rows.push_back({"print_document", text, waiting, with_arguments<>(text, {},
      [&host] { return reply(host.print_document()); })});
  rows.push_back({"recent_folders", text, worker, with_arguments<>(text, {}, [recent] {
        if (recent == nullptr) return rows_detail::unavailable();
        return result_reply(json_text(recent->view()));
      })});
  rows.push_back({"read_document", text, worker,
      with_arguments<Id, Text>(text, {"workspaceId", "path"},
      [&files](Id id, const Text& path) { return reply(files.read_document(id, path)); })});
  rows.push_back({"read_image", text, worker,
      with_arguments<Id, Text>(text, {"workspaceId", "path"},
      [&files](Id id, const Text& path) {
        return rows_detail::bytes_or_rejection(files.read_image(id, path));
      })});
  rows.push_back({"recovered_draft", text, worker,
      with_arguments<Id, Text>(text, {"workspaceId", "path"},
      [&files, drafts](Id id, const Text& path) {
        if (drafts == nullptr) return rows_detail::unavailable();
        const auto document = files.document_location(id, path);
        if (!document) return text_rejection(document.error());
        return reply(drafts->find(*document));
      })});
  rows.push_back({"remember_place", text, worker,
      with_arguments<Id, Text, Id>(text, {"workspaceId", "path", "place"},
      [&files, recent](Id id, const Text& path, Id place) {
        if (recent == nullptr) return rows_detail::unavailable();
        const auto root = files.active_root(id);
        if (!root) return text_rejection(root.error());
        if (const auto document = files.document_location(id, path); !document)
          return text_rejection(document.error());
        recent->remember_place(*root, path, place);
        return result_reply("null");
      })});
  // Started without a path: the folder opened last, when it is still there.
  rows.push_back({"reopen_last_folder", text, worker, with_arguments<>(text, {}, [&files, recent] {
        if (recent == nullptr) return result_reply("null");
        const auto views = recent->view();
        if (views.empty() || !views.front().exists) return result_reply("null");
        const auto folder = recent->at(0);
        if (!folder) return result_reply("null");
        return reply(files.open_workspace(folder->root));
      })});
  rows.push_back({"save_document", RejectionForm::command_error, worker,
      with_arguments<Id, Text, Text, Text>(RejectionForm::command_error,
      {"workspaceId", "path", "content", "expectedRevision"},
      [&files, drafts](Id id, const Text& path, const Text& content, const Text& revision) {
        auto saved = files.save_document(id, path, content, revision);
        // What is on disk now is the draft: its recovery file has nothing left to keep.
        if (saved && drafts != nullptr) {
          if (const auto document = files.document_location(id, path)) {
            (void)drafts->discard(*document);
          }
        }
        return reply(saved);
      })});
  // The target comes from the native save dialog only, never from the page.
  rows.push_back({"save_document_as", RejectionForm::command_error, waiting,
      with_arguments<Id, Text, Text>(RejectionForm::command_error,
      {"workspaceId", "path", "content"},
      [&files, &host](Id id, const Text& path, const Text& content) {
        const auto suggested = files.save_as_suggestion(id, path);
        if (!suggested) return error_rejection({ErrorCode::invalid, suggested.error()});
        const auto chosen = host.choose_path(DialogKind::save, *suggested);
        if (!chosen) return error_rejection({ErrorCode::io, chosen.error()});
        if (!*chosen) return result_reply("null");
        const auto copy = files.save_document_as(id, path, content, **chosen);
        return copy ? result_reply(json_text(*copy)) : error_rejection(copy.error());
      })});
  rows.push_back({"search_workspace", text, worker,
      with_arguments<Id, Text, Id>(text, {"workspaceId", "query", "offset"},
      [&files](Id id, const Text& query, Id offset) {
        return reply(files.search_workspace(id, query, offset));
      })});
  rows.push_back({"set_context_menu_enabled", text, worker,
      with_arguments<bool>(text, {"enabled"}, [context_menu](bool enabled) {
        return context_menu ? reply(context_menu->set_enabled(enabled))
                            : rows_detail::unavailable();
      })});
  rows.push_back({"startup_workspace", text, worker, with_arguments<>(text, {},
      [&input] { return reply(input.startup_workspace()); })});
  return rows;
}

}  // namespace velinor
