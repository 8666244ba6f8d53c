// The program's data folder under the user's local application data.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

#include "velinor/platform/user_folders.h"
#include "windows_text.h"

namespace velinor::platform {

FsResult<std::string> program_data_folder(const std::string& name) {
  PWSTR local = nullptr;
  const HRESULT found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  std::wstring folder = SUCCEEDED(found) && local != nullptr ? local : L"";
  CoTaskMemFree(local);
  if (FAILED(found)) return unexpected(fs_error(static_cast<int>(HRESULT_CODE(found))));
  for (const std::wstring& part : {std::wstring(L"br.local.velinor"), windows::widen(name)}) {
    folder += L"\\" + part;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return unexpected(fs_error(static_cast<int>(GetLastError())));
    }
  }
  // The core opens the folder as a canonical path (GetFinalPathNameByHandleW's form), which the
  // known folder's own spelling is not.
  return system_file_system()->canonical(windows::narrow(folder));
}

}  // namespace velinor::platform
