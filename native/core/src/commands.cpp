/*
 * Builds the command table from the file service and host services. The lambda holds `files` by
 * reference, so the service must outlive the opener and the table. The context-menu, draft and
 * recent-folder services are passed as pointers, unchanged.
 */
#include "velinor/commands.h"

#include "velinor/command_rows.h"
#include "velinor/external_url.h"

namespace velinor {

WorkspaceOpener workspace_opener(FileService& files) {
  return [&files](const std::string& path) { return files.open_workspace(path); };
}

std::unique_ptr<CommandTable> make_command_table(FileService& files, InputState& input,
                                                 HostServices& host,
                                                 ContextMenuIntegration* context_menu,
                                                 DraftStore* drafts, RecentFolders* recent) {
  return std::make_unique<CommandTable>(
      command_rows(files, input, host, check_external_url, context_menu, drafts, recent));
}

}  // namespace velinor
