#pragma once
// The automation support: what exists only when the program was started with --automation
// (for the end-to-end tests and the start-up benchmark). The Window's own automation members
// are defined in gtk_automation.cpp too.
#include <optional>
#include <string>

namespace velinor::host {

/// Writes one moment of the start (wall-clock milliseconds, the clock the page's own marks use)
/// for the start-up benchmark; only under --automation, whose log lines it shares.
void automation_mark(bool automation, const char* name);

/// How printing behaves under --automation, from the environment: VELINOR_PRINT_TO_FILE names
/// a PDF file that receives prints without a dialog (the end-to-end tests read what would have
/// been printed), and VELINOR_PRINT_DIALOG=cancel answers the dialog with "cancel" without
/// showing it. Without --automation neither exists.
struct PrintAutomation {
  std::optional<std::string> file;
  bool cancel_dialog = false;
};

PrintAutomation print_automation(bool automation);

}  // namespace velinor::host
