/*
 * Reads and writes the window-state file as one JSON object of records keyed by window label,
 * plans what a new window gets from a saved record and the monitors now connected, and keeps one
 * record up to date while the window runs. Parsing is all or nothing, so one bad field empties the
 * whole set. GeometryRecorder takes resize, move and close events, and skips events made while
 * minimized or while a restore is applied.
 */
#include "window_state.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace velinor::host {
namespace {

using ordered_json = nlohmann::ordered_json;

// Accepts only JSON integers that fit Int: unsigned values are checked against Int's maximum,
// signed ones against both bounds, so width -1 fails for uint32_t and x 3000000000 fails for
// int32_t. A fraction such as 900.5 fails is_number_integer.
template <typename Int>
bool read_integer(const nlohmann::json& record, const char* key, Int& out) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number_integer()) return false;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(value);
    return true;
  }
  const auto value = it->get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
    return false;
  }
  out = static_cast<Int>(value);
  return true;
}

bool read_bool(const nlohmann::json& record, const char* key, bool& out) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// All ten fields must be present and of the right type; the && chain stops at the first failure
// and the partly filled g is discarded.
std::optional<WindowGeometry> read_record(const nlohmann::json& record) {
  if (!record.is_object()) return std::nullopt;
  WindowGeometry g;
  const bool ok =
      read_integer(record, "width", g.width) && read_integer(record, "height", g.height) &&
      read_integer(record, "x", g.x) && read_integer(record, "y", g.y) &&
      read_integer(record, "prev_x", g.prev_x) && read_integer(record, "prev_y", g.prev_y) &&
      read_bool(record, "maximized", g.maximized) && read_bool(record, "visible", g.visible) &&
      read_bool(record, "decorated", g.decorated) && read_bool(record, "fullscreen", g.fullscreen);
  if (!ok) return std::nullopt;
  return g;
}

bool is_empty_record(const WindowGeometry& g) {
  return g == WindowGeometry{};
}

// Half-open test: a point at x 1920 is outside a monitor at 0 of width 1920. The sums are done in
// int64 so that x plus width cannot overflow.
bool contains(const Rect& area, std::int64_t px, std::int64_t py) {
  return px >= area.x && py >= area.y && px < std::int64_t{area.x} + area.width &&
         py < std::int64_t{area.y} + area.height;
}

}  // namespace

// Bad text parses without throwing to a value that is not an object, so it gives an empty set. One
// failing record discards every other record too.
WindowStates parse_window_states(const std::string& text) {
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return {};
  WindowStates states;
  for (const auto& [label, value] : document.items()) {
    auto record = read_record(value);
    if (!record) return {};
    states.emplace(label, *record);
  }
  return states;
}

std::string serialize_window_states(const WindowStates& states) {
  ordered_json document = ordered_json::object();
  for (const auto& [label, g] : states) {
    ordered_json record = ordered_json::object();
    record["width"] = g.width;
    record["height"] = g.height;
    record["x"] = g.x;
    record["y"] = g.y;
    record["prev_x"] = g.prev_x;
    record["prev_y"] = g.prev_y;
    record["maximized"] = g.maximized;
    record["visible"] = g.visible;
    record["decorated"] = g.decorated;
    record["fullscreen"] = g.fullscreen;
    document[label] = std::move(record);
  }
  return document.dump(2);
}

// The position is kept only when a corner lies on some monitor. For example, 900 by 700 at
// -800,-600 has its bottom-right corner at 99,99, which is on a 1920 by 1080 screen, so its
// position is kept. At 1920,0 every corner has x of 1920 or more, so the position is left absent.
std::optional<RestorePlan> plan_restore(const WindowGeometry& saved,
                                        const std::vector<Rect>& monitors) {
  if (is_empty_record(saved)) return std::nullopt;
  RestorePlan plan;
  plan.width = saved.width;
  plan.height = saved.height;
  plan.maximize = saved.maximized;

  // The saved rectangle decides whether the window is still reachable; the position applied is
  // the one from before maximizing when the window was maximized.
  const std::int64_t left = saved.x;
  const std::int64_t top = saved.y;
  const std::int64_t right = left + std::int64_t{saved.width} - 1;
  const std::int64_t bottom = top + std::int64_t{saved.height} - 1;
  const std::pair<std::int64_t, std::int64_t> corners[] = {
      {left, top}, {right, top}, {left, bottom}, {right, bottom}};
  bool on_screen = false;
  for (const auto& monitor : monitors) {
    for (const auto& [cx, cy] : corners) on_screen = on_screen || contains(monitor, cx, cy);
  }
  if (on_screen) {
    plan.position =
        saved.maximized ? std::pair{saved.prev_x, saved.prev_y} : std::pair{saved.x, saved.y};
  }
  return plan;
}

void GeometryRecorder::resized(std::uint32_t width, std::uint32_t height, bool minimized,
                               bool maximized) {
  if (restoring_ || minimized || maximized) return;
  geometry_.width = width;
  geometry_.height = height;
}

// A repeated position changes nothing. Otherwise the old place moves into prev, unless both the
// old and the new place belong to a maximized window. So from 100,120, maximized moves to -1,-1
// and then 0,0 leave prev at 100,120.
void GeometryRecorder::moved(std::int32_t x, std::int32_t y, bool minimized, bool maximized) {
  if (restoring_ || minimized) return;
  if (x == geometry_.x && y == geometry_.y) return;
  if (!(maximized && position_maximized_)) {
    geometry_.prev_x = geometry_.x;
    geometry_.prev_y = geometry_.y;
  }
  geometry_.x = x;
  geometry_.y = y;
  position_maximized_ = maximized;
}

// The maximized flag is set on every close. Size and position come only from a normal window, and
// restoring_ is not consulted.
void GeometryRecorder::close_requested(std::uint32_t width, std::uint32_t height, std::int32_t x,
                                       std::int32_t y, bool minimized, bool maximized) {
  geometry_.maximized = maximized;
  if (minimized || maximized) return;
  geometry_.width = width;
  geometry_.height = height;
  geometry_.x = x;
  geometry_.y = y;
}

void GeometryRecorder::set_flags(bool visible, bool decorated, bool fullscreen) {
  geometry_.visible = visible;
  geometry_.decorated = decorated;
  geometry_.fullscreen = fullscreen;
}

}  // namespace velinor::host
