/*
 * Reads the current process's argument vector from /proc/self/cmdline and splits it at NUL bytes
 * into separate strings. It returns the errno of a failed open, or io_error when reading the file
 * fails partway.
 */
#include <cerrno>
#include <fstream>
#include <iterator>

#include "velinor/platform/process.h"

namespace velinor::platform {

expected<std::vector<std::string>, std::error_code> process_arguments() {
  // Linux keeps the argument vector of every process in /proc as NUL-terminated strings.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  if (!cmdline) return unexpected(std::error_code(errno, std::generic_category()));
  const std::string raw((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
  if (cmdline.bad()) return unexpected(std::make_error_code(std::errc::io_error));

  std::vector<std::string> arguments;
  std::string::size_type start = 0;
  // A trailing NUL ends the loop without adding an empty argument, so "a\0b\0" gives {"a", "b"}. A
  // last piece with no NUL after it is still kept.
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    if (end == std::string::npos) {
      arguments.push_back(raw.substr(start));
      break;
    }
    arguments.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace velinor::platform
