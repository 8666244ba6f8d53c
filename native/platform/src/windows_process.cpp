// The process's arguments from the UTF-16 command line, split as the C runtime splits them.
#include <windows.h>
#include <shellapi.h>

#include "velinor/platform/process.h"
#include "windows_text.h"

namespace velinor::platform {

expected<std::vector<std::string>, std::error_code> process_arguments() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr)
    return unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(windows::narrow(arguments[i]));
  LocalFree(arguments);
  return out;
}

}  // namespace velinor::platform
