/*
 * Finds and prepares the program's per-user folders, and keeps the window-state file in the
 * roaming one. The folder helpers return an empty path when the shell cannot name the base folder,
 * and every caller treats empty as "nowhere". Reading accepts a missing or odd file by handing the
 * parser whatever text it got. Writing goes through a temporary file renamed over the old one, so
 * an interrupted write leaves the previous state whole.
 */
#include "win32_session.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

#include <string>

#include "velinor/platform/windows_text.h"

namespace velinor::host {
namespace {

// The buffer is freed whether or not the shell call succeeded; CoTaskMemFree accepts the null that
// a failed call leaves.
std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// Appends kAppId to the base folder, so a base of C:\Base gives C:\Base\br.local.velinor; an
// unknown base stays empty instead of becoming a relative path.
std::wstring app_folder(REFKNOWNFOLDERID id) {
  const std::wstring base = known_folder(id);
  return base.empty() ? std::wstring() : base + L"\\" + kAppId;
}

std::wstring window_state_path() {
  const std::wstring folder = config_folder();
  return folder.empty() ? std::wstring() : folder + L"\\.window-state.json";
}

bool make_folder(const std::wstring& path) {
  // SHCreateDirectoryExW makes the missing parents too; an existing folder is fine.
  const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS ||
         result == ERROR_FILE_EXISTS;
}

}  // namespace

std::wstring config_folder() {
  return app_folder(FOLDERID_RoamingAppData);
}

std::wstring data_folder() {
  return app_folder(FOLDERID_LocalAppData);
}

std::optional<std::string> ensure_writable_folder(const std::wstring& path) {
  if (path.empty()) return std::string("a pasta de dados do usuário não foi encontrada");
  const std::string shown = platform::windows::narrow(path);
  if (!make_folder(path)) {
    return "a pasta " + shown + " não pode ser criada (código " +
           std::to_string(GetLastError()) + ")";
  }
  // Writable is what matters, and only trying tells (ACLs, read-only media, redirection).
  const std::wstring probe = path + L"\\.velinor-write-check";
  // With no sharing and delete-on-close, the probe file disappears as soon as the handle is
  // closed.
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "a pasta " + shown + " não pode ser gravada (código " +
           std::to_string(GetLastError()) + ")";
  }
  CloseHandle(file);
  return std::nullopt;
}

WindowStates read_window_states() {
  const std::wstring path = window_state_path();
  if (path.empty()) return {};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  LARGE_INTEGER size{};
  // The file is a few hundred bytes; anything huge is not ours to parse.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1 << 20)) {
    text.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    // A failed read keeps no bytes, so a partly read file is never parsed.
    if (!ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) read = 0;
    text.resize(read);
  }
  CloseHandle(file);
  return parse_window_states(text);
}

void write_window_states(const WindowStates& states) {
  // A failure to write is not worth bothering the user at exit; the next run starts centred.
  const std::wstring folder = config_folder();
  if (folder.empty() || !make_folder(folder)) return;
  const std::wstring path = window_state_path();
  const std::wstring temporary = path + L".tmp";
  const std::string text = serialize_window_states(states);
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool complete = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                                  nullptr) && written == text.size();
  CloseHandle(file);
  // Only a complete temporary file replaces the state file; otherwise the temporary is removed and
  // the old file stays as it was.
  if (!complete || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
  }
}

}  // namespace velinor::host
