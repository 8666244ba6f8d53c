#pragma once
// What the command layer needs from the window it serves. The desktop host implements it
// with GTK and WebKit; the command console and the tests have implementations of their own.
#include <optional>
#include <string>

#include "velinor/expected.h"

namespace velinor {

/// What the dialog asks for: a Markdown file or a folder to open, or where to save a copy.
enum class DialogKind { file, folder, save };

class HostServices {
 public:
  virtual ~HostServices() = default;

  /// Shows the open dialog, or for `DialogKind::save` the save dialog (starting at the full path
  /// `suggested`, asking before it replaces a file), modal to the window (on the window's
  /// thread) and blocks the calling worker until it answers. Returns the chosen local path,
  /// std::nullopt when the user cancelled, or a final message text (for example "O caminho
  /// selecionado não é local."). Called from a worker thread.
  [[nodiscard]] virtual expected<std::optional<std::string>, std::string> choose_path(
      DialogKind kind, const std::string& suggested) = 0;

  /// Opens the print dialog for the page as displayed; returns once the engine accepted the
  /// request (the user's choice in the dialog is not reported). Called from a worker thread.
  [[nodiscard]] virtual expected<void, std::string> print_document() = 0;

  /// Asks the window's thread to destroy the window without raising a close request.
  /// Called from the call's task; must not block on the window's thread.
  [[nodiscard]] virtual expected<void, std::string> close_window() = 0;

  /// Opens an already checked and normalised http(s) address in the default browser.
  /// Called from a worker thread.
  [[nodiscard]] virtual expected<void, std::string> open_uri(const std::string& uri) = 0;
};

}  // namespace velinor
