/*
 * Accepts an address only when it parses as a URL with the http or https scheme, a host, and no
 * username or password, and returns the parsed record's href.
 */
#include "velinor/external_url.h"

#include "velinor/url_parser.h"

namespace velinor {

expected<std::string, std::string> check_external_url(std::string_view text) {
  std::optional<UrlRecord> url = parse_url(text);
  if (!url) return unexpected(std::string(kInvalidAddressText));
  const bool web_scheme = url->scheme == "http" || url->scheme == "https";
  if (!web_scheme || !url->host || !url->username.empty() || !url->password.empty()) {
    return unexpected(std::string(kOnlyHttpText));
  }
  return std::move(url->href);
}

}  // namespace velinor
