#include "application.h"

#include "velinor/commands.h"

namespace velinor {

Application::Application(std::size_t startup_index)
    : file_system_(platform::system_file_system()),
      files_(*file_system_),
      input_(workspace_opener(files_), process_argument_source(), startup_index),
      context_menu_(user_context_menu_integration()) {}

std::unique_ptr<CommandTable> Application::command_table(HostServices& host) {
  return make_command_table(files_, input_, host, context_menu_.get());
}

void Application::follow_activations(WorkspaceWatch& watch) {
  files_.set_activation_observer(
      [&watch](std::uint64_t id, const std::string& root) { watch.follow(id, root); });
}

}  // namespace velinor
