// The window's services to the command layer: the open dialog, printing, closing and the
// browser. Called from workers; every GTK call is posted to the window's thread.
#include "gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gobject_ptr.h"
#include "gtk_main_thread.h"
#include "gtk_automation.h"
#include "gtk_session.h"

namespace velinor::host {

// ---- services --------------------------------------------------------------------------------

namespace {

GtkFileChooserAction chooser_action(DialogKind kind) {
  switch (kind) {
    case DialogKind::folder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::save:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case DialogKind::file:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

/// The save dialog starts in the folder of `suggested` with its name filled in; a folder that
/// is gone (the document's own, removed meanwhile) leaves the toolkit's own start.
void suggest_save_path(GtkFileChooser* chooser, const std::string& suggested) {
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const auto slash = suggested.find_last_of('/');
  if (slash == std::string::npos) return;
  const std::string folder = slash == 0 ? "/" : suggested.substr(0, slash);
  if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  gtk_file_chooser_set_current_name(chooser, suggested.substr(slash + 1).c_str());
}

}  // namespace

expected<std::optional<std::string>, std::string> GtkHostServices::choose_path(
    DialogKind kind, const std::string& suggested) {
  using Answer = expected<std::optional<std::string>, std::string>;
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  Window& window = window_;
  post_to_window([promise, kind, suggested, &window] {
    if (window.gone().load()) {
      promise->set_value(unexpected<std::string>("Não foi possível abrir a janela de seleção."));
      return;
    }
    const bool saving = kind == DialogKind::save;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        saving ? "Salvar como" : nullptr, window.gtk_window(), chooser_action(kind),
        saving ? "_Salvar" : "_Abrir", "_Cancelar");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
    if (saving) suggest_save_path(GTK_FILE_CHOOSER(dialog), suggested);
    if (kind != DialogKind::folder) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "Documentos Markdown");
      gtk_file_filter_add_pattern(filter, "*.[mM][dD]");  // patterns are case-sensitive
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    auto* held = new std::shared_ptr<std::promise<Answer>>(promise);
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) noexcept {
          auto* waiting = static_cast<std::shared_ptr<std::promise<Answer>>*>(data);
          Answer result = std::optional<std::string>{};
          if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native)));
            if (path) {
              result = std::optional<std::string>(path.get());
            } else {
              result = unexpected<std::string>("O caminho selecionado não é local.");
            }
          }
          (*waiting)->set_value(std::move(result));
          g_object_unref(native);
        }),
        held,
        +[](gpointer data, GClosure*) noexcept {
          delete static_cast<std::shared_ptr<std::promise<Answer>>*>(data);
        },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  if (auto result = await_window(answer, window.gone())) return *result;
  return unexpected<std::string>("Não foi possível abrir a janela de seleção.");
}

// ---- printing ----------------------------------------------------------------------------------

namespace {

using PrintAnswer = expected<void, std::string>;

/// One print operation in flight (window's thread). It answers once the operation is over:
/// when the dialog is cancelled, or when the pages have gone to the printer or failed to. The
/// page removes its print copy with that answer, so it must not come while the engine may
/// still be drawing the pages.
class PrintRun {
 public:
  /// Takes `operation` (a new reference) and answers on `promise`.
  PrintRun(WebKitPrintOperation* operation, std::shared_ptr<std::promise<PrintAnswer>> promise)
      : operation_(operation), promise_(std::move(promise)) {
    g_signal_connect(operation, "failed",
                     G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer self) noexcept {
                       static_cast<PrintRun*>(self)->failed_ = true;
                     }),
                     this);
    // "finished" comes last, after a failure too; never after a cancelled dialog.
    g_signal_connect(operation, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation*, gpointer self) noexcept {
                       static_cast<PrintRun*>(self)->end();
                     }),
                     this);
  }
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  [[nodiscard]] WebKitPrintOperation* operation() const { return operation_.get(); }

  /// Answers and frees this run.
  void end() {
    g_signal_handlers_disconnect_by_data(operation_.get(), this);
    if (failed_) {
      promise_->set_value(unexpected<std::string>("Não foi possível abrir o diálogo de impressão."));
    } else {
      promise_->set_value({});
    }
    delete this;
  }

 private:
  ~PrintRun() = default;

  GObjectPtr<WebKitPrintOperation> operation_;
  std::shared_ptr<std::promise<PrintAnswer>> promise_;
  bool failed_ = false;
};

/// Prints the view into the PDF `file` without a dialog (window's thread).
void print_to_file(WebKitWebView* view, const std::string& file,
                   std::shared_ptr<std::promise<PrintAnswer>> promise) {
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  if (!uri) {
    promise->set_value(unexpected<std::string>("Não foi possível abrir o diálogo de impressão."));
    return;
  }
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  // The file printer is named in the toolkit's language, which the program sets to Portuguese.
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup.get(), a4);
  gtk_paper_size_free(a4);
  auto* run = new PrintRun(webkit_print_operation_new(view), std::move(promise));
  webkit_print_operation_set_print_settings(run->operation(), settings.get());
  webkit_print_operation_set_page_setup(run->operation(), setup.get());
  webkit_print_operation_print(run->operation());
}

/// Shows the print dialog for the view (window's thread; the dialog runs its own loop).
void print_with_dialog(WebKitWebView* view, GtkWindow* parent, bool cancel_dialog,
                       std::shared_ptr<std::promise<PrintAnswer>> promise) {
  auto* run = new PrintRun(webkit_print_operation_new(view), std::move(promise));
  const WebKitPrintOperationResponse response =
      cancel_dialog ? WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL
                    : webkit_print_operation_run_dialog(run->operation(), parent);
  // Printing goes on after the dialog and ends in "finished"; a cancelled dialog ends here.
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) run->end();
}

}  // namespace

expected<void, std::string> GtkHostServices::print_document() {
  auto promise = std::make_shared<std::promise<PrintAnswer>>();
  auto answer = promise->get_future();
  Window& window = window_;
  post_to_window([promise, &window] {
    if (window.gone().load() || window.view() == nullptr) {
      promise->set_value(
          unexpected<std::string>("Não foi possível acessar a janela de impressão."));
      return;
    }
    const PrintAutomation hooks = print_automation(window.automation());
    if (hooks.file) {
      print_to_file(window.view(), *hooks.file, promise);
    } else {
      print_with_dialog(window.view(), window.gtk_window(), hooks.cancel_dialog, promise);
    }
  });
  // The call is answered once the dialog is over, however it ended: the page keeps its print
  // copy until then, and a cancelled dialog tells the page nothing else.
  if (auto result = await_window(answer, window_.gone())) return *result;
  return unexpected<std::string>("Não foi possível abrir o diálogo de impressão.");
}

expected<void, std::string> GtkHostServices::close_window() {
  if (window_.gone().load()) return unexpected<std::string>("Não foi possível fechar a janela.");
  Window& window = window_;
  post_to_window([&window] { window.destroy(); });  // no close request is raised by this
  return {};
}

expected<void, std::string> GtkHostServices::open_uri(const std::string& uri) {
  // The browser starts in the user's own language, not in the one chosen for our texts.
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& [name, value] : session_variables()) {
    if (value) {
      g_app_launch_context_setenv(context.get(), name.c_str(), value->c_str());
    } else {
      g_app_launch_context_unsetenv(context.get(), name.c_str());
    }
  }
  GError* raw = nullptr;
  const bool opened =
      g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw) != FALSE;
  GErrorPtr error(raw);
  if (!opened) return unexpected<std::string>("Não foi possível abrir o navegador padrão.");
  return {};
}

}  // namespace velinor::host
