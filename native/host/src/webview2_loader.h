#pragma once
// WebView2Loader.dll, loaded from the program's own folder when first asked for and kept for
// the life of the process. Only the two documented entry points are used.
#include <windows.h>

#include "WebView2.h"

namespace velinor::host {

using GetBrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

struct WebView2Loader {
  GetBrowserVersionFn get_browser_version = nullptr;
  CreateEnvironmentFn create_environment = nullptr;
};

/// The loader's entry points; both null when the DLL is missing or lacks either of them.
[[nodiscard]] const WebView2Loader& webview2_loader();

}  // namespace velinor::host
