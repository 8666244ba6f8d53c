/*
 * Finds WebView2Loader.dll beside the running program, loads it once and keeps its two entry
 * points for the life of the process.
 */
#include "webview2_loader.h"

#include <string>

namespace velinor::host {
namespace {

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  // A return length equal to the buffer size means the path was cut off, so the buffer doubles
  // (260, then 520) and the call is retried.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The trailing backslash is kept so the file name can be appended directly.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

WebView2Loader load() {
  // Only the copy beside the program: never one found along the search path.
  const std::wstring path = program_folder() + L"WebView2Loader.dll";
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return {};
  WebView2Loader loader;
  loader.get_browser_version = reinterpret_cast<GetBrowserVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.create_environment = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (loader.get_browser_version == nullptr || loader.create_environment == nullptr) return {};
  return loader;
}

}  // namespace

const WebView2Loader& webview2_loader() {
  // A function-local static: the DLL is loaded on the first call only, and a failed load is kept
  // as the empty result.
  static const WebView2Loader loader = load();
  return loader;
}

}  // namespace velinor::host
