// Prints the default application for the content type in argv[1] as this process's
// environment resolves it (one line: the desktop file id, or nothing when there is none).
#include <cstdio>

#include "velinor/platform/desktop_entry_store.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  velinor::platform::PosixDesktopEntryStore store({});
  const auto id = store.default_application(argv[1]);
  std::printf("%s\n", id ? id->c_str() : "");
  return 0;
}
