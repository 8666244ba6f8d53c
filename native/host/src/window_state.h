#pragma once
// The window-state store: the file's format, what is recorded while the window lives, and what
// is restored at the next start. Free of GTK so the rules can be tested without a display.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velinor::host {

/// One window's record, in physical pixels, with the ten fields in file order.
struct WindowGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

/// Records keyed by window label ("main").
using WindowStates = std::map<std::string, WindowGeometry>;

/// Reads the file's text. Anything that is not exactly the expected JSON (a missing field,
/// a wrong type, a number out of range) gives an empty set: nothing is restored.
[[nodiscard]] WindowStates parse_window_states(const std::string& text);

/// The file's text: pretty-printed with two spaces, keys of each record in file order.
[[nodiscard]] std::string serialize_window_states(const WindowStates& states);

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

/// What to apply to a new window.
struct RestorePlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  ///< absent: stay centred
  bool maximize = false;
};

/// Decides what to restore from a saved record, given the monitors connected now. An empty
/// record (all zeros, default flags) restores nothing.
[[nodiscard]] std::optional<RestorePlan> plan_restore(const WindowGeometry& saved,
                                                      const std::vector<Rect>& monitors);

/// Keeps the window's geometry in memory while it runs (window's thread).
class GeometryRecorder {
 public:
  explicit GeometryRecorder(WindowGeometry initial = {}) : geometry_(initial) {}

  void resized(std::uint32_t width, std::uint32_t height, bool minimized, bool maximized);
  /// `maximized`: the window is maximized after this move. Moves of a maximized window (a
  /// window manager may make several on the way) keep the place to return to.
  void moved(std::int32_t x, std::int32_t y, bool minimized, bool maximized = false);
  void close_requested(std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                       bool minimized, bool maximized);
  /// While a restore is being applied, moves and resizes are not recorded.
  void set_restoring(bool restoring) { restoring_ = restoring; }
  void set_flags(bool visible, bool decorated, bool fullscreen);

  [[nodiscard]] const WindowGeometry& geometry() const { return geometry_; }

 private:
  WindowGeometry geometry_;
  bool restoring_ = false;
  bool position_maximized_ = false;  ///< `x`, `y` are a maximized window's
};

}  // namespace velinor::host
