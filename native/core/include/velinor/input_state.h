#pragma once
// Where a folder or file reaches the program from: the command-line argument, a drop on the
// window, the open dialog. InputState remembers the first two; the page can open only what
// the native side itself received, the startup argument once and each dropped path once.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velinor/damageable_mutex.h"
#include "velinor/expected.h"
#include "velinor/host_services.h"
#include "velinor/records.h"

namespace velinor {

/// Opens a folder or Markdown file as the prepared workspace (FileService::open_workspace).
using WorkspaceOpener = std::function<expected<Workspace, std::string>(const std::string& path)>;

/// The process's arguments as they are now, the program's path first.
using ArgumentSource = std::function<expected<std::vector<std::string>, std::string>()>;

/// Reads the arguments of this process from the system at each call.
[[nodiscard]] ArgumentSource process_argument_source();

/// True when both texts name the same path component by component: "/" and "\" both
/// separate, repeated separators and "." components do not count, names compare exactly, and
/// a path that starts at the root never equals one that does not.
[[nodiscard]] bool same_path(std::string_view a, std::string_view b);

inline constexpr std::string_view startup_failed_text = "Falha ao receber o arquivo inicial.";
/// Before the path given on the command line when opening it fails; the failure text follows.
inline constexpr std::string_view startup_open_failed_prefix = "Não foi possível abrir “";
inline constexpr std::string_view drop_failed_text = "Não foi possível receber o arquivo.";
inline constexpr std::string_view not_dropped_text =
    "Arraste o arquivo ou selecione-o pelo botão Abrir.";
inline constexpr std::string_view invalid_kind_text = "Seleção inválida.";

class InputState {
 public:
  /// `startup_index` is the position of the startup path among the arguments (1 in the window;
  /// the console passes 2 to step over its own "--console").
  InputState(WorkspaceOpener opener, ArgumentSource arguments, std::size_t startup_index = 1);

  /// The window's drop handler (window's thread): replaces the recorded paths by those of
  /// this drop. Returns the JSON text of the "paths-dropped" payload (the paths in drop
  /// order), or std::nullopt when a path is not valid UTF-8 and the event must not be sent.
  /// The paths are recorded in either case; a damaged lock leaves the set alone.
  [[nodiscard]] std::optional<std::string> record_drop(const std::vector<std::string>& paths);

  /// "open_dropped_path" (worker): opens a path of the latest drop, once. `path` only selects
  /// the entry; what is opened is the path exactly as the drop reported it.
  [[nodiscard]] expected<Workspace, std::string> open_dropped_path(const std::string& path);

  /// "startup_workspace" (worker): the first call opens the startup argument, if any; every
  /// later call, and a first call without argument, gives std::nullopt.
  [[nodiscard]] expected<std::optional<Workspace>, std::string> startup_workspace();

  /// "choose_workspace" (worker): "file" or "folder"; any other kind is refused before a
  /// dialog is shown. std::nullopt when the user cancelled.
  [[nodiscard]] expected<std::optional<Workspace>, std::string> choose_workspace(
      std::string_view kind, HostServices& host);

 private:
  friend struct InputStateProbe;  // lets tests damage the locks

  WorkspaceOpener opener_;
  ArgumentSource arguments_;
  std::size_t startup_index_;

  DamageableMutex dropped_mutex_;
  std::vector<std::string> dropped_paths_;

  DamageableMutex startup_mutex_;
  bool startup_consumed_ = false;
};

}  // namespace velinor
