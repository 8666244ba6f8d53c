#pragma once
// The JSON form of the records: keys in their fixed order, absent values as null, integers
// as plain decimal numbers.
#include <string>

#include <nlohmann/json.hpp>

#include "velinor/records.h"

namespace velinor {

[[nodiscard]] nlohmann::ordered_json to_json(const DocumentPayload& document);
[[nodiscard]] nlohmann::ordered_json to_json(const Workspace& workspace);
[[nodiscard]] nlohmann::ordered_json to_json(const DirectoryEntry& entry);
[[nodiscard]] nlohmann::ordered_json to_json(const DirectoryPage& page);
[[nodiscard]] nlohmann::ordered_json to_json(const CommandError& error);

/// The code's JSON text: "invalid", "permission", "notFound", "conflict", "tooLarge", "io".
[[nodiscard]] const char* code_name(ErrorCode code);

/// Compact JSON text. Text that is not valid UTF-8 is written with U+FFFD in place of the
/// bad bytes instead of failing, so writing a reply never throws on its content.
[[nodiscard]] std::string json_text(const nlohmann::ordered_json& value);

}  // namespace velinor
