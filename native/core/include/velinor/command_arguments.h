#pragma once
// Decoding of a command's arguments: the one place where JSON sent by the page is examined.
// Every failure is a Portuguese text that names the command and the key; nothing else runs.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "velinor/expected.h"

namespace velinor {

/// Deepest nesting of arrays and objects accepted in a JSON text from outside. Arguments are
/// flat; the limit keeps hostile input from exhausting the stack of the recursive parts of
/// the JSON library (writing and freeing a tree).
inline constexpr std::size_t max_json_nesting = 100;

/// True when no array or object in `text` is nested deeper than `limit`. Looks only at the
/// brackets outside strings; whether the text is valid JSON is the parser's business.
[[nodiscard]] bool json_nesting_within(std::string_view text, std::size_t limit);

class CommandArguments {
 public:
  /// Parses the raw argument text of `command`. Fails unless it is one JSON object.
  [[nodiscard]] static expected<CommandArguments, std::string> parse(std::string_view command,
                                                                     std::string_view text);

  /// A JSON string, moved out: each key is read once (a document's text can be 32 MiB).
  [[nodiscard]] expected<std::string, std::string> text(std::string_view key);
  /// A JSON number whose value is a non-negative integer that fits in 64 bits.
  [[nodiscard]] expected<std::uint64_t, std::string> unsigned_number(std::string_view key);
  /// JSON true or false.
  [[nodiscard]] expected<bool, std::string> boolean(std::string_view key);

 private:
  CommandArguments(std::string_view command, nlohmann::json object)
      : command_(command), object_(std::move(object)) {}
  [[nodiscard]] expected<nlohmann::json*, std::string> find(std::string_view key);
  [[nodiscard]] std::string wrong_type(std::string_view key, std::string_view expected) const;

  std::string command_;
  nlohmann::json object_;
};

}  // namespace velinor
