#include "application.h"

#include "velinor/commands.h"
#include "velinor/platform/user_folders.h"

namespace velinor {

Application::Application(std::size_t startup_index)
    : file_system_(platform::system_file_system()),
      files_(*file_system_),
      input_(workspace_opener(files_), process_argument_source(), startup_index),
      context_menu_(user_context_menu_integration()),
      // Without a data folder drafts are not kept: the editor still holds them.
      drafts_(*file_system_, platform::program_data_folder("drafts").value_or(std::string())),
      recent_(*file_system_, platform::program_data_folder("recent").value_or(std::string())) {
  // Every folder that becomes active heads the recent folders, however it was opened.
  files_.set_activation_observer([this](std::uint64_t id, const std::string& root) {
    recent_.opened(root);
    if (WorkspaceWatch* watch = watch_.load()) watch->follow(id, root);
  });
}

std::unique_ptr<CommandTable> Application::command_table(HostServices& host) {
  return make_command_table(files_, input_, host, context_menu_.get(), &drafts_, &recent_);
}

void Application::follow_activations(WorkspaceWatch& watch) {
  watch_.store(&watch);
}

}  // namespace velinor
