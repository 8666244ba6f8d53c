// The two start-up dialogs. Built as a module of its own that needs GTK but not the web
// engine, so the program can still explain a missing engine to the user.
#include <gtk/gtk.h>

#include <cstdio>

#include "gobject_ptr.h"

namespace {

constexpr const char* kRuntimeMissing =
    "O componente WebKitGTK não foi encontrado.\n\n"
    "Instale o pacote libwebkit2gtk-4.1 pelo gerenciador de pacotes do sistema e abra o "
    "Velinor novamente.\n\nDeseja abrir a página oficial de download?";
constexpr const char* kStartupFailed =
    "Não foi possível iniciar o Velinor. Verifique o WebKitGTK e a permissão de gravação no "
    "seu perfil de usuário.";

enum class Buttons { ok, yes_no };

/// Runs a modal message box with no owner; returns the response. The buttons carry our own
/// Portuguese labels rather than the toolkit's, which follow the system language.
int run_message(Buttons buttons, const char* text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", text);
  if (buttons == Buttons::yes_no) {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Não", GTK_RESPONSE_NO, "_Sim", GTK_RESPONSE_YES,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Velinor");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return response;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool velinor_notice_runtime_missing() {
  if (!gtk_init_check(nullptr, nullptr)) {
    // No display to ask on: say it where a terminal user will see it, and do not open anything.
    std::fprintf(stderr, "%s\n", kRuntimeMissing);
    return false;
  }
  return run_message(Buttons::yes_no, kRuntimeMissing) == GTK_RESPONSE_YES;
}

__attribute__((visibility("default"))) void velinor_notice_startup_failed() {
  if (!gtk_init_check(nullptr, nullptr)) return;  // the standard-error line already told it
  run_message(Buttons::ok, kStartupFailed);
}

__attribute__((visibility("default"))) bool velinor_notice_open_uri(const char* uri) {
  GError* raw = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &raw) != FALSE;
  velinor::host::GErrorPtr error(raw);
  return opened;
}

}  // extern "C"
