#pragma once
// The JSON text of the records: keys in their fixed order, absent values as null, integers as
// plain decimal numbers. Written directly rather than through a JSON tree, since a document's
// text alone can be 32 MiB. Writing never throws on content: bytes that are not valid UTF-8
// are written as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

#include "velinor/records.h"

namespace velinor {

[[nodiscard]] std::string json_text(const DocumentPayload& document);
[[nodiscard]] std::string json_text(const Workspace& workspace);
[[nodiscard]] std::string json_text(const DirectoryPage& page);
[[nodiscard]] std::string json_text(const CommandError& error);
/// `{"path":…,"document":…}`.
[[nodiscard]] std::string json_text(const SavedCopy& copy);
/// A JSON string.
[[nodiscard]] std::string json_text(std::string_view text);
/// A JSON array of strings.
[[nodiscard]] std::string json_text(const std::vector<std::string>& texts);

/// The code's JSON text: "invalid", "permission", "notFound", "conflict", "tooLarge", "io".
[[nodiscard]] const char* code_name(ErrorCode code);

/// Appends `text` as a JSON string literal.
void append_json_string(std::string& out, std::string_view text);

}  // namespace velinor
