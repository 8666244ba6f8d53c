// Prints the script the host injects at document start for one platform ("linux" or
// "windows"), so the page's tests in Chromium run under the host's own text, not a copy of it.
#include <cstdio>
#include <string_view>

#include "bridge_protocol.h"

int main(int argc, char** argv) {
  const std::string_view platform = argc > 1 ? argv[1] : "linux";
  if (platform != "linux" && platform != "windows") {
    std::fprintf(stderr, "bridge-script: unknown platform \"%s\"\n", argv[1]);
    return 2;
  }
  const auto script = velinor::host::host_bridge_script(platform);
  std::fwrite(script.data(), 1, script.size(), stdout);
  return 0;
}
