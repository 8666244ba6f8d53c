/*
 * Checks a command's JSON text and reads its arguments. Parsing first bounds bracket depth, then
 * parses without exceptions, and keeps only objects, naming the command in any rejection. Each
 * accessor looks up its key through find and checks the value's type. It returns either the value
 * or a Portuguese message that names the key and the command.
 */
#include "velinor/command_arguments.h"

#include <cmath>

namespace velinor {

using nlohmann::json;

// Only counts brackets outside strings. A backslash inside a string hides the next character, so
// "\"[[\"" adds nothing. A closer at depth 0 is ignored. Example with limit 1: "[[1]]" reaches
// depth 2 at the second '[' and fails at once.
bool json_nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

expected<CommandArguments, std::string> CommandArguments::parse(std::string_view command,
                                                                std::string_view text) {
  // No exceptions: a malformed text is an ordinary rejection.
  json object = json_nesting_within(text, max_json_nesting)
                    ? json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false)
                    : json(json::value_t::discarded);
  // Too deep, unparsable and non-object text all end here with the same message, since the first
  // two become a discarded value.
  if (!object.is_object()) {
    return unexpected("Os argumentos do comando \"" + std::string(command) +
                      "\" devem ser um objeto JSON.");
  }
  return CommandArguments(command, std::move(object));
}

expected<json*, std::string> CommandArguments::find(std::string_view key) {
  const auto found = object_.find(key);
  if (found == object_.end()) {
    return unexpected("Falta o argumento \"" + std::string(key) + "\" do comando \"" + command_ +
                      "\".");
  }
  return &*found;
}

std::string CommandArguments::wrong_type(std::string_view key, std::string_view expected) const {
  return "O argumento \"" + std::string(key) + "\" do comando \"" + command_ + "\" deve ser " +
         std::string(expected) + ".";
}

expected<std::string, std::string> CommandArguments::text(std::string_view key) {
  const auto value = find(key);
  if (!value) return unexpected(value.error());
  if (!(*value)->is_string()) return unexpected(wrong_type(key, "um texto"));
  // Moves the string out of the stored object instead of copying it, so each key's text is read
  // once.
  return std::move(*(*value)->get_ptr<json::string_t*>());
}

expected<std::uint64_t, std::string> CommandArguments::unsigned_number(std::string_view key) {
  const auto value = find(key);
  if (!value) return unexpected(value.error());
  const json& number = **value;
  // A negative integer is a signed number, so it fails this test and the float test too.
  if (number.is_number_unsigned()) return number.get<std::uint64_t>();
  // A page written in JavaScript never sends 3.0, but it is the integer 3 all the same.
  if (number.is_number_float()) {
    const double x = number.get<double>();
    constexpr double two_to_64 = 18446744073709551616.0;
    // Example: 3.0 gives 3, while 3.5, -1.0 and 1e20 are refused. 2^64 itself is excluded because
    // it does not fit in uint64_t.
    if (std::isfinite(x) && x >= 0 && x < two_to_64 && std::trunc(x) == x) {
      return static_cast<std::uint64_t>(x);
    }
  }
  return unexpected(wrong_type(key, "um número inteiro não negativo"));
}

expected<bool, std::string> CommandArguments::boolean(std::string_view key) {
  const auto value = find(key);
  if (!value) return unexpected(value.error());
  if (!(*value)->is_boolean()) return unexpected(wrong_type(key, "verdadeiro ou falso"));
  return (*value)->get<bool>();
}

}  // namespace velinor
