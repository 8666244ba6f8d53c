#include "velinor/record_json.h"

namespace velinor {

using nlohmann::ordered_json;

namespace {

template <typename T>
ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, std::string> || std::is_integral_v<T>) {
    return *value;
  } else {
    return to_json(*value);
  }
}

}  // namespace

ordered_json to_json(const DocumentPayload& document) {
  ordered_json json = ordered_json::object();
  json["path"] = document.path;
  json["name"] = document.name;
  json["content"] = document.content;
  json["byteLength"] = document.byte_length;
  json["revision"] = document.revision;
  return json;
}

ordered_json to_json(const Workspace& workspace) {
  ordered_json json = ordered_json::object();
  json["id"] = workspace.id;
  json["name"] = workspace.name;
  json["rootPath"] = workspace.root_path;
  json["initialDocument"] = or_null(workspace.initial_document);
  json["warning"] = or_null(workspace.warning);
  return json;
}

ordered_json to_json(const DirectoryEntry& entry) {
  ordered_json json = ordered_json::object();
  json["name"] = entry.name;
  json["path"] = entry.path;
  json["isDirectory"] = entry.is_directory;
  return json;
}

ordered_json to_json(const DirectoryPage& page) {
  ordered_json entries = ordered_json::array();
  for (const auto& entry : page.entries) entries.push_back(to_json(entry));
  ordered_json json = ordered_json::object();
  json["entries"] = std::move(entries);
  json["total"] = page.total;
  json["nextOffset"] = or_null(page.next_offset);
  return json;
}

ordered_json to_json(const CommandError& error) {
  ordered_json json = ordered_json::object();
  json["code"] = code_name(error.code);
  json["message"] = error.message;
  return json;
}

const char* code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::invalid: return "invalid";
    case ErrorCode::permission: return "permission";
    case ErrorCode::not_found: return "notFound";
    case ErrorCode::conflict: return "conflict";
    case ErrorCode::too_large: return "tooLarge";
    case ErrorCode::io: return "io";
  }
  return "io";
}

std::string json_text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace velinor
