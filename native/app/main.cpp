// Entry point. The window is not there yet: every start serves the command console, on the
// path given after "--console" (or as the first argument).
#include <csignal>
#include <cstring>
#include <iostream>

#include "console.h"

int main(int argc, char** argv) {
  // A reader that goes away must not kill the process mid-reply.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  const bool console_flag = argc > 1 && std::strcmp(argv[1], "--console") == 0;
  return velinor::run_console(std::cin, std::cout, console_flag ? 2 : 1);
}
