#pragma once
// The page's files, Brotli-compressed at build time and linked into the host module, and the
// rules for serving them: content types, the content policy and the page's own origin.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velinor::host {

/// One embedded file as the build produced it.
struct EmbeddedAsset {
  std::string_view path;  ///< "/index.html", "/assets/index-….js"
  std::span<const unsigned char> compressed;
  std::size_t size;  ///< decompressed size
};

/// The table generated at build time from the page's build output.
[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets();

/// A decompressed file ready to serve.
struct ServedAsset {
  std::string body;
  std::string_view content_type;
  bool is_document;  ///< an HTML document: carries the content policy
};

/// Looks `path` up ("/" means "/index.html") and decompresses it; std::nullopt when the path is
/// not in the table or the stored bytes are damaged.
[[nodiscard]] std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table,
                                                     std::string_view path);

/// The content type for a file name, by its extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

/// The Content-Security-Policy header value of every HTML document of the page's origin.
/// Commands travel by fetch to the page's own origin, so connect-src is 'self' alone.
[[nodiscard]] std::string_view content_security_policy();

/// The page's origin; the window loads kPageUrl.
inline constexpr std::string_view kPageScheme = "velinor";
inline constexpr std::string_view kPageUrl = "velinor://localhost/";

/// The navigation guard: true only for addresses on the page's own origin (the custom scheme
/// with the host "localhost" and no port, user or password).
[[nodiscard]] bool is_page_origin(std::string_view url);

/// The page's origin under WebView2: an https host of the program's own, answered from memory
/// by the host's resource filter (custom schemes need environment options mingw cannot build,
/// and https gives the page a secure context).
inline constexpr std::string_view kWindowsPageOrigin = "https://velinor.localhost";
inline constexpr std::string_view kWindowsPageUrl = "https://velinor.localhost/";

/// The path ("/assets/x.js") of an address on `origin` ("scheme://host", no port, user or
/// password), without its query or fragment; std::nullopt for any other address.
[[nodiscard]] std::optional<std::string_view> path_on_origin(std::string_view url,
                                                             std::string_view origin);

}  // namespace velinor::host
