#include "linux_engine_processes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velinor::host {
namespace {

/// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', …); '\0' when the process is gone.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  // The name in parentheses may hold spaces and parentheses itself; the state follows the last.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '\0';
  return line[close + 2];
}

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

bool process_ended(pid_t pid) {
  const char state = process_state(pid);
  return state == '\0' || state == 'Z' || state == 'X';
}

std::vector<pid_t> running_engine_helpers() {
  std::vector<pid_t> helpers;
  std::error_code error;
  // Any thread may have started a child; each thread lists its own.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    pid_t pid = 0;
    while (children >> pid) {
      if (process_name(pid).starts_with("WebKit") && !process_ended(pid)) helpers.push_back(pid);
    }
  }
  return helpers;
}

}  // namespace velinor::host
