#pragma once
// The rows of the command table, one per command. `Files` is FileService in the program; tests put
// a stand-in of the same shape there.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/command_layer.h"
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

inline CommandReply unavailable(CommandArguments&) {
  return text_rejection(unavailable_feature_text);
}

inline CommandReply reply(const expected<ContextMenuStatus, std::string>& outcome) {
  if (!outcome) return text_rejection(outcome.error());
  return result_reply("\"" + std::string(context_menu_status_text(*outcome)) + "\"");
}

}  // namespace rows_detail

/// Without `context_menu` (tests of other rows) its two commands answer that the feature is
/// unavailable.
template <typename Files>
std::vector<CommandRow> command_rows(Files& files, InputState& input, HostServices& host,
                                     UrlCheck check_url,
                                     ContextMenuIntegration* context_menu = nullptr) {
  using rows_detail::reply;
  constexpr auto text = RejectionForm::text;
  constexpr auto worker = Lane::worker;
  const auto reject = [](const std::string& message) { return text_rejection(message); };

  std::vector<CommandRow> rows;
  rows.push_back({"activate_workspace", text, worker, [&files, reject](CommandArguments& a) {
                    const auto id = a.unsigned_number("workspaceId");
                    if (!id) return reject(id.error());
                    return reply(files.activate_workspace(*id));
                  }});
  rows.push_back(
      {"choose_workspace", text, Lane::waiting, [&input, &host, reject](CommandArguments& a) {
         const auto kind = a.text("kind");
         if (!kind) return reject(kind.error());
         return reply(input.choose_workspace(*kind, host));
       }});
  // The host only posts the destroy to the window's thread; nothing here waits for it, and
  // nothing here may wait behind slow reads on the workers either: a thread of its own.
  rows.push_back({"close_window", text, Lane::waiting,
                  [&host](CommandArguments&) { return reply(host.close_window()); }});
  rows.push_back({"context_menu_status", text, worker, [context_menu](CommandArguments& a) {
                    if (context_menu == nullptr) return rows_detail::unavailable(a);
                    return reply(context_menu->status());
                  }});
  rows.push_back({"list_directory", text, worker, [&files, reject](CommandArguments& a) {
                    const auto id = a.unsigned_number("workspaceId");
                    if (!id) return reject(id.error());
                    const auto path = a.text("path");
                    if (!path) return reject(path.error());
                    const auto offset = a.unsigned_number("offset");
                    if (!offset) return reject(offset.error());
                    return reply(files.list_directory(*id, *path, *offset));
                  }});
  rows.push_back({"open_dropped_path", text, worker, [&input, reject](CommandArguments& a) {
                    const auto path = a.text("path");
                    if (!path) return reject(path.error());
                    return reply(input.open_dropped_path(*path));
                  }});
  // The check needs no file system and the shell call only starts a browser: neither waits
  // behind the workers' reads.
  rows.push_back({"open_external", text, Lane::waiting,
                  [&host, check_url = std::move(check_url), reject](CommandArguments& a) {
                    const auto url = a.text("url");
                    if (!url) return reject(url.error());
                    // A refused address never reaches the desktop; the browser gets the
                    // normalised text, not the page's.
                    const auto href = check_url(*url);
                    if (!href) return reject(href.error());
                    return reply(host.open_uri(*href));
                  }});
  rows.push_back({"print_document", text, Lane::waiting,
                  [&host](CommandArguments&) { return reply(host.print_document()); }});
  rows.push_back({"read_document", text, worker, [&files, reject](CommandArguments& a) {
                    const auto id = a.unsigned_number("workspaceId");
                    if (!id) return reject(id.error());
                    const auto path = a.text("path");
                    if (!path) return reject(path.error());
                    return reply(files.read_document(*id, *path));
                  }});
  rows.push_back({"read_image", text, worker, [&files, reject](CommandArguments& a) {
                    const auto id = a.unsigned_number("workspaceId");
                    if (!id) return reject(id.error());
                    const auto path = a.text("path");
                    if (!path) return reject(path.error());
                    auto bytes = files.read_image(*id, *path);
                    if (!bytes) return reject(bytes.error());
                    return bytes_reply(std::move(*bytes));
                  }});
  rows.push_back(
      {"save_document", RejectionForm::command_error, worker, [&files](CommandArguments& a) {
         const auto invalid = [](const std::string& message) {
           return argument_rejection(RejectionForm::command_error, message);
         };
         const auto id = a.unsigned_number("workspaceId");
         if (!id) return invalid(id.error());
         const auto path = a.text("path");
         if (!path) return invalid(path.error());
         const auto content = a.text("content");
         if (!content) return invalid(content.error());
         const auto revision = a.text("expectedRevision");
         if (!revision) return invalid(revision.error());
         const auto saved = files.save_document(*id, *path, *content, *revision);
         return saved ? result_reply(json_text(*saved)) : error_rejection(saved.error());
       }});
  rows.push_back({"search_workspace", text, worker, [&files, reject](CommandArguments& a) {
                    const auto id = a.unsigned_number("workspaceId");
                    if (!id) return reject(id.error());
                    const auto query = a.text("query");
                    if (!query) return reject(query.error());
                    const auto offset = a.unsigned_number("offset");
                    if (!offset) return reject(offset.error());
                    return reply(files.search_workspace(*id, *query, *offset));
                  }});
  rows.push_back(
      {"set_context_menu_enabled", text, worker, [context_menu, reject](CommandArguments& a) {
         const auto enabled = a.boolean("enabled");
         if (!enabled) return reject(enabled.error());
         if (context_menu == nullptr) return rows_detail::unavailable(a);
         return reply(context_menu->set_enabled(*enabled));
       }});
  rows.push_back({"startup_workspace", text, worker,
                  [&input](CommandArguments&) { return reply(input.startup_workspace()); }});
  return rows;
}

}  // namespace velinor
