// The window's services to the command layer: the open and save dialogs, printing, closing and the
// browser. Called from workers; every window and webview call is posted to the window's thread.
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "velinor/host/windows_host.h"
#include "velinor/platform/windows_text.h"
#include "win32_main_thread.h"
#include "win32_window.h"

namespace velinor::host {

// ---- the open and save dialogs ----------------------------------------------------------------

namespace {

using DialogAnswer = expected<std::optional<std::string>, std::string>;

constexpr const char* kDialogFailed = "Não foi possível abrir a janela de seleção.";

/// Starts the save dialog at the full path `suggested`: its folder, and its name in the box.
void start_at(IFileSaveDialog& dialog, const std::string& suggested) {
  if (suggested.empty()) return;
  const std::wstring path = platform::windows::widen(suggested);
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) {
    dialog.SetFileName(path.c_str());
    return;
  }
  ComPtr<IShellItem> folder;
  if (SUCCEEDED(SHCreateItemFromParsingName(path.substr(0, cut).c_str(), nullptr, IID_IShellItem,
                                            reinterpret_cast<void**>(folder.put())))) {
    dialog.SetFolder(folder.get());
  }
  dialog.SetFileName(path.substr(cut + 1).c_str());
}

/// Asks `dialog` (open or save) modally to `owner` and answers its local path.
DialogAnswer ask(IFileDialog& dialog, HWND owner) {
  const HRESULT shown = dialog.Show(owner);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>{};
  if (FAILED(shown)) return unexpected<std::string>(kDialogFailed);
  ComPtr<IShellItem> item;
  PWSTR path = nullptr;
  if (FAILED(dialog.GetResult(item.put())) ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return unexpected<std::string>("O caminho selecionado não é local.");
  }
  std::string chosen = platform::windows::narrow(path);
  CoTaskMemFree(path);
  return std::optional<std::string>(std::move(chosen));
}

/// The common item dialog, modal to `owner` (window's thread; it runs its own loop): open a
/// Markdown file or a folder, or save a copy starting at `suggested`, asking before replacing.
DialogAnswer show_path_dialog(HWND owner, DialogKind kind, const std::string& suggested) {
  static const COMDLG_FILTERSPEC kMarkdown{L"Documentos Markdown", L"*.md;*.MD"};
  if (kind == DialogKind::save) {
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put())))) {
      return unexpected<std::string>(kDialogFailed);
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR |
                       FOS_OVERWRITEPROMPT);
    dialog->SetFileTypes(1, &kMarkdown);
    start_at(*dialog.get(), suggested);
    return ask(*dialog.get(), owner);
  }
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
    return unexpected<std::string>(kDialogFailed);
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (kind == DialogKind::folder) {
    options |= FOS_PICKFOLDERS;
  } else {
    options |= FOS_FILEMUSTEXIST;
    dialog->SetFileTypes(1, &kMarkdown);
  }
  dialog->SetOptions(options);
  return ask(*dialog.get(), owner);
}

}  // namespace

expected<std::optional<std::string>, std::string> Win32HostServices::choose_path(
    DialogKind kind, const std::string& suggested) {
  auto promise = std::make_shared<std::promise<DialogAnswer>>();
  auto answer = promise->get_future();
  Window& window = window_;
  post_to_window([promise, kind, suggested, &window] {
    if (window.gone().load()) {
      promise->set_value(unexpected<std::string>(kDialogFailed));
      return;
    }
    promise->set_value(show_path_dialog(window.hwnd(), kind, suggested));
  });
  if (auto result = await_window(answer, window_.gone())) return *result;
  return unexpected<std::string>(kDialogFailed);
}

// ---- printing ----------------------------------------------------------------------------------

namespace {

using PrintAnswer = expected<void, std::string>;

/// Asks the webview for the system's print dialog (window's thread).
PrintAnswer show_print_dialog(ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2> webview;
  if (controller == nullptr || FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
    return unexpected<std::string>("Não foi possível acessar a janela de impressão.");
  }
  auto printing = webview.query<ICoreWebView2_16>(IID_ICoreWebView2_16);
  if (!printing) {
    return unexpected<std::string>("Atualize o WebView2 para usar a impressão do Windows.");
  }
  if (FAILED(printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM))) {
    return unexpected<std::string>("Não foi possível abrir o diálogo de impressão.");
  }
  return {};
}

}  // namespace

expected<void, std::string> Win32HostServices::print_document() {
  auto promise = std::make_shared<std::promise<PrintAnswer>>();
  auto answer = promise->get_future();
  Window& window = window_;
  post_to_window([promise, &window] {
    if (window.gone().load()) {
      promise->set_value(unexpected<std::string>("Não foi possível acessar a janela de impressão."));
      return;
    }
    promise->set_value(show_print_dialog(window.controller()));
  });
  // The call is answered once the webview accepted the request; what the user then does in
  // the dialog is not reported.
  if (auto result = await_window(answer, window_.gone())) return *result;
  return unexpected<std::string>("Não foi possível abrir o diálogo de impressão.");
}

expected<void, std::string> Win32HostServices::close_window() {
  if (window_.gone().load()) return unexpected<std::string>("Não foi possível fechar a janela.");
  Window& window = window_;
  post_to_window([&window] { window.destroy(); });  // DestroyWindow raises no close request
  return {};
}

expected<void, std::string> Win32HostServices::open_uri(const std::string& uri) {
  if (!open_in_browser(uri)) return unexpected<std::string>("Não foi possível abrir o navegador padrão.");
  return {};
}

}  // namespace velinor::host
