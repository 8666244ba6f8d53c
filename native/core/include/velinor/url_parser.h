#pragma once
// A URL parser that follows the WHATWG URL Standard's basic URL parser, for absolute URLs
// (there is no base URL). Domains go through ICU's UTS #46 processing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velinor {

/// The parts of a parsed URL, each already in its serialised form, plus the whole
/// serialisation. Every text is ASCII: whatever needs it is percent-encoded or punycoded.
struct UrlRecord {
  std::string scheme;  ///< lower case, without the ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    ///< nullopt when the URL has no host; may be ""
  std::optional<std::uint16_t> port;  ///< nullopt when absent or the scheme's default
  std::string path;  ///< the serialised path ("/a/b", or the opaque path as it stands)
  std::optional<std::string> query;     ///< without the "?"
  std::optional<std::string> fragment;  ///< without the "#"
  std::string href;                     ///< the URL's serialisation
};

/// Parses `input` (UTF-8; invalid sequences count as U+FFFD) as an absolute URL.
/// Returns nullopt where the standard's parser returns failure, which includes every
/// relative reference, since there is no base to resolve it against.
/// Safe to call from any thread.
[[nodiscard]] std::optional<UrlRecord> parse_url(std::string_view input);

}  // namespace velinor
