// The start-up's own dialogs, before any window exists: the runtime check, the question when
// WebView2 is missing, the message when start-up failed, and the shell's "open" for the
// download page.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <string>

#include "velinor/host/windows_host.h"
#include "velinor/platform/windows_text.h"
#include "webview2_loader.h"

namespace velinor::host {

bool webview2_runtime_available() {
  const WebView2Loader& loader = webview2_loader();
  if (loader.get_browser_version == nullptr) return false;
  LPWSTR version = nullptr;
  const HRESULT result = loader.get_browser_version(nullptr, &version);
  const bool found = SUCCEEDED(result) && version != nullptr;
  if (version != nullptr) CoTaskMemFree(version);
  return found;
}

bool ask_runtime_missing() {
  return MessageBoxW(nullptr,
                     L"O componente Microsoft Edge WebView2 não foi encontrado.\n\n"
                     L"Instale o WebView2 Runtime Evergreen da Microsoft e abra o Velinor "
                     L"novamente.\n\nDeseja abrir a página oficial de download?",
                     L"Velinor", MB_ICONERROR | MB_YESNO) == IDYES;
}

void show_startup_failed() {
  MessageBoxW(nullptr,
              L"Não foi possível iniciar o Velinor. Verifique o WebView2 e a permissão de "
              L"gravação no seu perfil de usuário.",
              L"Velinor", MB_ICONERROR | MB_OK);
}

bool open_in_browser(const std::string& address) {
  const std::wstring wide = platform::windows::widen(address);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace velinor::host
