/*
 * Tests the bridge protocol's pure functions: finding a command in a request path, turning a reply
 * into an HTTP status, content type and body, encoding dropped paths, building the event script,
 * and building the injected script for each platform.
 */
#include "bridge_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velinor::host {
namespace {

TEST(CommandTransport, FindsTheCommandInTheRequestPath) {
  // Only /ipc/ followed by a non-empty name, with nothing after the name, yields a command, and
  // the match is case-sensitive.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"/ipc/read_document", "read_document"},
      {"/ipc/", std::nullopt},
      {"/ipc/read_document/extra", std::nullopt},
      {"/ipc", std::nullopt},
      {"/index.html", std::nullopt},
      {"/IPC/read_document", std::nullopt},
  };
  for (const auto& [path, command] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(command_from_path(path), command);
  }
}

// A result answers 200 JSON and bytes answer 200 octet-stream with the body unchanged. A rejection
// answers 400 JSON. An unknown name answers 404 with a JSON string body, even when the name
// contains a quote.
TEST(CommandTransport, MapsEachOutcomeToItsStatusAndType) {
  const auto result = answer_for({CommandReply::Kind::result, "null"});
  EXPECT_EQ(std::tuple(result.status, result.content_type, result.body),
            std::tuple(200, "application/json", "null"));
  // The explicit length keeps the trailing zero bytes, which a plain literal would cut off.
  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  const auto bytes = answer_for({CommandReply::Kind::bytes, png});
  EXPECT_EQ(std::tuple(bytes.status, bytes.content_type, bytes.body),
            std::tuple(200, "application/octet-stream", png));
  const auto rejection =
      answer_for({CommandReply::Kind::rejection, R"({"code":"conflict","message":"x"})"});
  EXPECT_EQ(std::tuple(rejection.status, rejection.content_type),
            std::tuple(400, "application/json"));
  const auto unknown = unknown_command("bogus\"name");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(nlohmann::json::parse(unknown.body).is_string());
}

TEST(Events, DroppedPathsAreAJsonArrayInDropOrder) {
  EXPECT_EQ(dropped_paths_json({"/tmp/b.md", "/tmp/a \"q\".md", "/tmp/é.MD"}),
            R"(["/tmp/b.md","/tmp/a \"q\".md","/tmp/é.MD"])");
  // A name that is not valid UTF-8 cannot be written as text: the drop is not announced.
  EXPECT_EQ(dropped_paths_json({"/tmp/ok.md", "/tmp/bad\xff.md"}), std::nullopt);
}

// Without a payload, emit receives only the event name. The call returns 0 when the page has no
// host object. A payload containing a closing script tag is placed into the call as written.
TEST(Events, EmitScriptCarriesThePayloadAsJson) {
  EXPECT_EQ(
      emit_script("close-requested", {}),
      "(() => { const h = window.velinorHost; return h ? h.emit(\"close-requested\") : 0; })()");
  const auto script = emit_script("paths-dropped", R"(["</script>"])");
  EXPECT_NE(script.find(R"(h.emit("paths-dropped", ["</script>"]))"), std::string::npos);
}

TEST(HostScript, NamesItsPlatformAndOnlyWindowsForwardsDrops) {
  const std::string linux_script = host_bridge_script();
  const std::string windows_script = host_bridge_script("windows");
  EXPECT_NE(linux_script.find("platform: \"linux\","), std::string::npos);
  EXPECT_NE(windows_script.find("platform: \"windows\","), std::string::npos);
  // Under WebView2 the page hands the files of a drop over with the drop's own message.
  EXPECT_EQ(linux_script.find("postMessageWithAdditionalObjects"), std::string::npos);
  EXPECT_NE(windows_script.find("postMessageWithAdditionalObjects(\"velinor:paths-dropped\", "
                                "e.dataTransfer.files)"),
            std::string::npos);
}

}  // namespace
}  // namespace velinor::host
