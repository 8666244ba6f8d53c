#pragma once
// Decoding of a command's arguments: the one place where JSON sent by the page is examined.
// Every failure is a Portuguese text that names the command and the key; nothing else runs.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "velinor/expected.h"

namespace velinor {

class CommandArguments {
 public:
  /// Parses the raw argument text of `command`. Fails unless it is one JSON object.
  [[nodiscard]] static expected<CommandArguments, std::string> parse(std::string_view command,
                                                                     std::string_view text);

  /// A JSON string.
  [[nodiscard]] expected<std::string, std::string> text(std::string_view key) const;
  /// A JSON number whose value is a non-negative integer that fits in 64 bits.
  [[nodiscard]] expected<std::uint64_t, std::string> unsigned_number(std::string_view key) const;
  /// JSON true or false.
  [[nodiscard]] expected<bool, std::string> boolean(std::string_view key) const;

 private:
  CommandArguments(std::string_view command, nlohmann::json object)
      : command_(command), object_(std::move(object)) {}
  [[nodiscard]] expected<const nlohmann::json*, std::string> find(std::string_view key) const;
  [[nodiscard]] std::string wrong_type(std::string_view key, std::string_view expected) const;

  std::string command_;
  nlohmann::json object_;
};

}  // namespace velinor
