// Performs one save, for the test that kills a saving process at random moments.
// Usage: save_once_helper ROOT RELATIVE TEXT_A TEXT_B
// Opens ROOT, reads RELATIVE and saves TEXT_B over it when it holds TEXT_A, TEXT_A otherwise.
// Writes one byte to standard output just before the save starts; exits 0 when it saved.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "velinor/file_service.h"
#include "velinor/platform/file_system.h"

namespace {

std::string text_of(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Usage: save_once_helper --race ROOT RELATIVE TEXT
// Reads RELATIVE, writes one byte to standard output, waits for one byte on standard input and
// then saves TEXT from the revision it read: exits 0 when saved, 10 on a conflict, 1 otherwise.
int race(char** argv) {
  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const auto workspace = service.open_workspace(argv[2]);
  if (!workspace || !service.activate_workspace(workspace->id)) return 3;
  const auto current = service.read_document(workspace->id, argv[3]);
  if (!current) return 4;
  const std::string text = text_of(argv[4]);
  char go = 0;
  if (::write(STDOUT_FILENO, "r", 1) != 1 || ::read(STDIN_FILENO, &go, 1) != 1) return 5;
  const auto saved = service.save_document(workspace->id, argv[3], text, current->revision);
  if (saved) return 0;
  return saved.error().code == velinor::ErrorCode::conflict ? 10 : 1;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--race") return race(argv);
  if (argc != 5) return 2;
  velinor::platform::PosixFileSystem file_system;
  velinor::FileService service(file_system);
  const auto workspace = service.open_workspace(argv[1]);
  if (!workspace || !service.activate_workspace(workspace->id)) return 3;
  const auto current = service.read_document(workspace->id, argv[2]);
  if (!current) return 4;
  const std::string text_a = text_of(argv[3]);
  const std::string text_b = text_of(argv[4]);
  // Line breaks aside: the document keeps its own style.
  std::string normalized = current->content;
  std::erase(normalized, '\r');
  const std::string& next = normalized == text_a ? text_b : text_a;

  if (::write(STDOUT_FILENO, "s", 1) != 1) return 5;
  const auto saved = service.save_document(workspace->id, argv[2], next, current->revision);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return 1;
  }
  return 0;
}
