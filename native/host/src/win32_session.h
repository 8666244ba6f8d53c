#pragma once
// The program's place in the user's profile: the per-user folders (the roaming one for the
// window-state file, the local one for the webview's data) and the window-state file.
#include <optional>
#include <string>

#include "window_state.h"

namespace velinor::host {

inline constexpr const wchar_t* kAppId = L"br.local.velinor";

/// %APPDATA%\br.local.velinor (the window-state file); empty when the shell cannot say.
std::wstring config_folder();
/// %LOCALAPPDATA%\br.local.velinor (the webview's data: caches and the page's storage).
std::wstring data_folder();
/// Creates a per-user folder the webview writes to; an error text when it is not writable.
std::optional<std::string> ensure_writable_folder(const std::wstring& path);
WindowStates read_window_states();
void write_window_states(const WindowStates& states);

}  // namespace velinor::host
