#pragma once
// The program's place in the user's session: the toolkit's language, the session bus, the
// per-user folders and the window-state file.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window_state.h"

namespace velinor::host {

inline constexpr const char* kAppId = "br.local.velinor";

/// The variables of the user's session changed for this process, with their old values, so
/// that the programs it starts (the browser) get the session's own.
std::vector<std::pair<std::string, std::optional<std::string>>>& session_variables();
/// Makes GTK's and WebKit's own texts Brazilian Portuguese; must run before GTK starts.
void use_portuguese_toolkit_texts();
/// Names the session bus where nothing listens when there is none to reach or start.
void skip_unreachable_session_bus();

std::string config_folder();
std::string data_folder();
std::string cache_folder();
/// Creates a per-user folder the engine writes to; an error text when it is not writable.
std::optional<std::string> ensure_writable_folder(const std::string& path);
WindowStates read_window_states();
void write_window_states(const WindowStates& states);

}  // namespace velinor::host
