/*
 * Tests the embedded page and the origin rules. Every built file is served byte for byte with the
 * type its extension gives. Paths outside the table are refused, and so is a damaged entry. Only
 * the page's own origin passes the navigation checks, and the content security policy is compared
 * as one exact string.
 */
#include "page_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace velinor::host {
namespace {

// Reads the file in binary mode so that line endings are compared unchanged.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Maps each built file to a table path, so assets/index.js under the page directory is looked up
// as /assets/index.js. The final count shows that the table has no entries beyond these files.
TEST(EmbeddedPage, EveryBuiltFileIsServedByteForByte) {
  const std::filesystem::path page_dir = VELINOR_PAGE_DIR;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(page_dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Appended rather than "/" + text: g++ 12 at -O3 warns (-Wrestrict) about the latter.
    std::string path = "/";
    path += entry.path().lexically_relative(page_dir).generic_string();
    SCOPED_TRACE(path);
    const auto served = serve_asset(embedded_assets(), path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->body, read_file(entry.path()));
    EXPECT_EQ(served->content_type, content_type_for(path));
    EXPECT_EQ(served->is_document, path.ends_with(".html"));
  }
  EXPECT_EQ(files, embedded_assets().size());
  EXPECT_TRUE(serve_asset(embedded_assets(), "/").has_value());  // the entry document
  // Lookups are exact: a path without the leading slash, a path climbing with .., or a path in
  // another case all miss.
  for (const char* missing : {"/missing.js", "index.html", "/../index.html", "/INDEX.HTML"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(serve_asset(embedded_assets(), missing).has_value());
  }
}

// A table entry made of arbitrary bytes must give no answer at all, not an empty or partial body.
TEST(EmbeddedPage, DamagedBytesAreNotServed) {
  static const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  const EmbeddedAsset table[] = {{"/index.html", garbage, 100}};
  EXPECT_FALSE(serve_asset(table, "/index.html").has_value());
}

// The extension's case is ignored, so .MJS maps like .mjs. An unknown or missing extension falls
// back to application/octet-stream.
TEST(EmbeddedPage, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-CnOG6-b7.js", "text/javascript"},
      {"/assets/index-qdsLAXKh.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/assets/worker.MJS", "text/javascript"},
      {"/data.bin", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(content_type_for(path), type);
  }
}

// Only the page's scheme with a host of exactly localhost passes, with no port and no user part; a
// path or fragment may follow. An empty URL fails.
TEST(NavigationGuard, AllowsOnlyThePagesOwnOrigin) {
  const std::pair<const char*, bool> cases[] = {
      {"velinor://localhost/", true},
      {"velinor://localhost/index.html#intro", true},
      {"velinor://localhost", true},
      {"velinor://localhost:8080/", false},
      {"velinor://localhost.evil.example/", false},
      {"velinor://user@localhost/", false},
      {"velinor://other/", false},
      {"https://localhost/", false},
      {"http://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(is_page_origin(url), allowed);
  }
}

// The result is the path with query and fragment removed, or / when the path is empty. Any other
// scheme, host, port, user part or letter case gives nothing.
TEST(NavigationGuard, WebView2OriginGivesThePathOfItsOwnAddressesOnly) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"https://velinor.localhost/", "/"},
      {"https://velinor.localhost", "/"},
      {"https://velinor.localhost/assets/index.js?v=1#x", "/assets/index.js"},
      {"https://velinor.localhost/ipc/read_document", "/ipc/read_document"},
      {"https://velinor.localhost:8443/", std::nullopt},
      {"https://velinor.localhost.evil.example/", std::nullopt},
      {"https://user@velinor.localhost/", std::nullopt},
      {"http://velinor.localhost/", std::nullopt},
      {"HTTPS://VELINOR.LOCALHOST/", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"file:///C:/windows/win.ini", std::nullopt},
      {"about:blank", std::nullopt},
  };
  for (const auto& [url, path] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(path_on_origin(url, kWindowsPageOrigin), path);
  }
}

TEST(ContentPolicy, NamesEveryDirectiveInOrderWithOnlyTheOwnOriginForCommands) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; worker-src 'self' blob:; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' blob: https: http:; "
            "connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
            "form-action 'none'");
}

}  // namespace
}  // namespace velinor::host
