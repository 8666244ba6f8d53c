#pragma once
// The program's command table, wired to the long-lived objects that start-up creates.
#include <memory>

#include "velinor/command_table.h"
#include "velinor/context_menu.h"
#include "velinor/draft_store.h"
#include "velinor/file_service.h"
#include "velinor/host_services.h"
#include "velinor/input_state.h"
#include "velinor/recent_folders.h"

namespace velinor {

/// InputState's road to FileService::open_workspace. `files` must outlive the opener.
[[nodiscard]] WorkspaceOpener workspace_opener(FileService& files);

/// The commands over `files`, `input`, `host`, `context_menu`, `drafts` and `recent`, which
/// must all outlive the table. Destroying the table waits for the calls in flight.
[[nodiscard]] std::unique_ptr<CommandTable> make_command_table(
    FileService& files, InputState& input, HostServices& host,
    ContextMenuIntegration* context_menu = nullptr, DraftStore* drafts = nullptr,
    RecentFolders* recent = nullptr);

}  // namespace velinor
