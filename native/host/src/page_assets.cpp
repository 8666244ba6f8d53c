/*
 * Answers the page's requests from the build-time asset table. serve_asset finds an exact path,
 * Brotli-decodes it into a buffer of the recorded size, takes its type from content_type_for and
 * marks HTML so the caller adds the content policy. path_on_origin turns an address into a bare
 * path by plain text comparison, and is_page_origin applies it to the custom scheme.
 */
#include "page_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "velinor/text.h"

namespace velinor::host {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
  }};
  // The first extension that matches wins, and case is ignored, so "INDEX.HTML" gets text/html; a
  // name with no listed extension falls through to octet-stream.
  for (const auto& [extension, type] : kTypes) {
    if (ends_with_ignoring_ascii_case(path, extension)) return type;
  }
  return "application/octet-stream";
}

std::string_view content_security_policy() {
  return "default-src 'self'; script-src 'self'; worker-src 'self' blob:; "
         "style-src 'self' 'unsafe-inline'; img-src 'self' blob: https: http:; "
         "connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
         "form-action 'none'";
}

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table,
                                       std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const EmbeddedAsset& asset) { return asset.path == path; });
  if (it == table.end()) return std::nullopt;

  // The decoder writes at most size bytes into the buffer. A stream that decodes to more fails,
  // and one that decodes to fewer leaves decoded short; both are refused, so a damaged body is
  // never served.
  std::string body(it->size, '\0');
  std::size_t decoded = body.size();
  const auto status =
      BrotliDecoderDecompress(it->compressed.size(), it->compressed.data(), &decoded,
                              reinterpret_cast<std::uint8_t*>(body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;

  const auto type = content_type_for(it->path);
  return ServedAsset{std::move(body), type, type == "text/html"};
}

std::optional<std::string_view> path_on_origin(std::string_view url, std::string_view origin) {
  // Compared as text on purpose: anything but the exact origin prefix (another host, a port,
  // credentials, another scheme or letter case the engine did not normalise) is refused.
  if (!url.starts_with(origin)) return std::nullopt;
  url.remove_prefix(origin.size());
  if (url.empty()) return "/";
  if (url.front() != '/') return std::nullopt;
  return url.substr(0, url.find_first_of("?#"));
}

bool is_page_origin(std::string_view url) {
  return path_on_origin(url, "velinor://localhost").has_value();
}

}  // namespace velinor::host
