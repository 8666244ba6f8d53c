// The program's data folder under the user's local application data.
#include <windows.h>
#include <shlobj.h>

#include <array>

#include "velinor/platform/user_folders.h"
#include "windows_text.h"

namespace velinor::platform {

FsResult<std::string> program_data_folder(const std::string& name) {
  std::array<wchar_t, MAX_PATH> local{};
  const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                         SHGFP_TYPE_CURRENT, local.data());
  if (FAILED(found)) return unexpected(fs_error(static_cast<int>(HRESULT_CODE(found))));
  std::wstring folder(local.data());
  for (const std::wstring& part : {std::wstring(L"br.local.velinor"), windows::widen(name)}) {
    folder += L"\\" + part;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return unexpected(fs_error(static_cast<int>(GetLastError())));
    }
  }
  return windows::narrow(folder);
}

}  // namespace velinor::platform
