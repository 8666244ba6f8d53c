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
#include "velinor/expected.h"
#include "velinor/host_services.h"
#include "velinor/input_state.h"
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

/// Without `context_menu` (tests of other rows) its two commands answer that the feature is
/// unavailable.
template <typename Files>
std::vector<CommandRow> command_rows(Files& files, InputState& input, HostServices& host,
                                     UrlCheck check_url,
                                     ContextMenuIntegration* context_menu = nullptr) {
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
  rows.push_back({"list_directory", text, worker,
      with_arguments<Id, Text, Id>(text, {"workspaceId", "path", "offset"},
      [&files](Id id, const Text& path, Id offset) {
        return reply(files.list_directory(id, path, offset));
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
  rows.push_back({"read_document", text, worker,
      with_arguments<Id, Text>(text, {"workspaceId", "path"},
      [&files](Id id, const Text& path) { return reply(files.read_document(id, path)); })});
  rows.push_back({"read_image", text, worker,
      with_arguments<Id, Text>(text, {"workspaceId", "path"},
      [&files](Id id, const Text& path) {
        return rows_detail::bytes_or_rejection(files.read_image(id, path));
      })});
  rows.push_back({"save_document", RejectionForm::command_error, worker,
      with_arguments<Id, Text, Text, Text>(RejectionForm::command_error,
      {"workspaceId", "path", "content", "expectedRevision"},
      [&files](Id id, const Text& path, const Text& content, const Text& revision) {
        return reply(files.save_document(id, path, content, revision));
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
