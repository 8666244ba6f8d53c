/*
 * Tests the window-state store: the exact text it writes, a round trip, the refusal of malformed
 * files, restore plans against one or two monitors, and how GeometryRecorder turns series of moves
 * and resizes into the record kept at close.
 */
#include "window_state.h"

#include <gtest/gtest.h>

namespace velinor::host {
namespace {

// The expected file text, byte for byte: two-space indent, with the fields in the struct's order.
constexpr const char* kSaved = R"({
  "main": {
    "width": 900,
    "height": 700,
    "x": 100,
    "y": 80,
    "prev_x": 40,
    "prev_y": 30,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

TEST(WindowStateFile, WritesTheTenFieldsInOrderPrettyPrinted) {
  WindowGeometry g{900, 700, 100, 80, 40, 30, false, true, true, false};
  EXPECT_EQ(serialize_window_states({{"main", g}}), kSaved);
}

TEST(WindowStateFile, ReadsWhatItWrites) {
  // Every field has a non-default value, including negative positions and flipped flags, so a
  // round trip that dropped or swapped a field would show. The all-default "other" record must
  // survive as well.
  WindowGeometry g{1, 2, -3, -4, 5, 6, true, false, false, true};
  const auto states = parse_window_states(serialize_window_states({{"main", g}, {"other", {}}}));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states.at("main"), g);
}

// Each case breaks one rule: not JSON, not an object, a record that is not an object, missing
// fields, a string, a negative width, an x beyond int32, a fraction, or a number where a bool
// belongs.
TEST(WindowStateFile, AnythingButTheExpectedJsonRestoresNothing) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"main": 3})",
      R"({"main": {"width": 900}})",  // fields missing
      R"({"main": {"width": "900", "height": 700, "x": 1, "y": 1, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": -1, "height": 700, "x": 1, "y": 1, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 900, "height": 700, "x": 3000000000, "y": 1, "prev_x": 0,
          "prev_y": 0, "maximized": false, "visible": true, "decorated": true,
          "fullscreen": false}})",
      R"({"main": {"width": 900.5, "height": 700, "x": 1, "y": 1, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": 900, "height": 700, "x": 1, "y": 1, "prev_x": 0, "prev_y": 0,
          "maximized": 0, "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_window_states(text).empty());
  }
}

TEST(WindowStateRestore, AppliesSizePositionAndMaximizedState) {
  const std::vector<Rect> screen{{0, 0, 1920, 1080}};
  struct Case {
    const char* name;
    WindowGeometry saved;
    std::vector<Rect> monitors;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    bool maximize;
  };
  // In the corner case the window at -800,-600 ends at 99,99, inside the screen. At 1920,0 its
  // left edge is the first column past a 1920-wide monitor, so no corner is on screen.
  const Case cases[] = {
      {"normal window",
       {900, 700, 100, 80, 40, 30, false, true, true, false},
       screen,
       std::pair{100, 80},
       false},
      {"maximized: the position from before maximizing",
       {1920, 1050, 0, 0, 200, 150, true, true, true, false},
       screen,
       std::pair{200, 150},
       true},
      {"only the bottom-right corner on screen",
       {900, 700, -800, -600, 0, 0, false, true, true, false},
       screen,
       std::pair{-800, -600},
       false},
      {"on a monitor no longer connected",
       {900, 700, 2500, 100, 0, 0, false, true, true, false},
       screen,
       std::nullopt,
       false},
      {"on the second monitor",
       {900, 700, 2500, 100, 0, 0, false, true, true, false},
       {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}},
       std::pair{2500, 100},
       false},
      {"just past the right edge",
       {900, 700, 1920, 0, 0, 0, false, true, true, false},
       screen,
       std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_restore(c.saved, c.monitors);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->width, c.saved.width);
    EXPECT_EQ(plan->height, c.saved.height);
    EXPECT_EQ(plan->position, c.position);
    EXPECT_EQ(plan->maximize, c.maximize);
  }
}

TEST(WindowStateRestore, AnEmptyRecordRestoresNothing) {
  EXPECT_FALSE(plan_restore(WindowGeometry{}, {{0, 0, 1920, 1080}}).has_value());
  WindowGeometry almost{};
  almost.visible = false;  // no longer the empty record
  EXPECT_TRUE(plan_restore(almost, {{0, 0, 1920, 1080}}).has_value());
}

// Trace: the moves to 320,115 and then 200,150 leave prev at 320,115, and the repeated 200,150 is
// ignored. The unmaximized move to 0,0 makes prev 200,150. The maximized resize is skipped, so the
// size stays 1200 by 800, and the close sets only the maximized flag.
TEST(WindowStateRecording, KeepsWhereTheWindowWasBeforeMaximizing) {
  GeometryRecorder recorder;
  recorder.resized(1280, 850, false, false);
  recorder.moved(320, 115, false);
  recorder.moved(200, 150, false);  // the user moves it
  recorder.resized(1200, 800, false, false);
  recorder.moved(200, 150, false);  // a resize reports the same position again
  // Maximizing moves and resizes the window; the size of a maximized window is not kept.
  recorder.moved(0, 0, false);
  recorder.resized(1920, 1050, false, true);
  recorder.close_requested(1920, 1050, 0, 0, false, true);
  const auto& g = recorder.geometry();
  EXPECT_EQ(g.width, 1200u);
  EXPECT_EQ(g.height, 800u);
  EXPECT_EQ(std::pair(g.x, g.y), std::pair(0, 0));
  EXPECT_EQ(std::pair(g.prev_x, g.prev_y), std::pair(200, 150));
  EXPECT_TRUE(g.maximized);
  // ...which is where the next start puts it back.
  const auto plan = plan_restore(g, {{0, 0, 1920, 1080}});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->position, std::pair(200, 150));
}

// A window manager may move a window more than once while maximizing it (openbox moves the
// frame to -1,-1 and then to 0,0): the place to return to is where it was before the first.
TEST(WindowStateRecording, SeveralMovesWhileMaximizingKeepThePlaceBefore) {
  GeometryRecorder recorder;
  recorder.resized(1000, 700, false, false);
  recorder.moved(100, 120, false);
  recorder.moved(-1, -1, false, true);
  recorder.moved(0, 0, false, true);
  recorder.close_requested(1920, 1050, 0, 0, false, true);
  EXPECT_EQ(std::pair(recorder.geometry().prev_x, recorder.geometry().prev_y),
            std::pair(100, 120));
  // Moved again once it is back to normal: the maximized place is the one before.
  recorder.moved(300, 200, false, false);
  // The last recorded place, 0,0, came from a maximized move, but this move is not maximized, so
  // 0,0 shifts into prev as it would for a plain move.
  EXPECT_EQ(std::pair(recorder.geometry().prev_x, recorder.geometry().prev_y), std::pair(0, 0));
}

TEST(WindowStateRecording, IgnoresMinimizedWindowsAndRestoreMoves) {
  // Starts from a saved record. Minimized events, events while restoring, and a close while
  // minimized must all leave that record equal to what it was.
  GeometryRecorder recorder({900, 700, 100, 80, 40, 30, false, true, true, false});
  recorder.moved(-32000, -32000, true);
  recorder.resized(160, 28, true, false);
  recorder.set_restoring(true);
  recorder.moved(500, 500, false);
  recorder.resized(10, 10, false, false);
  recorder.set_restoring(false);
  recorder.close_requested(10, 10, 1, 1, true, false);  // minimized at close: geometry kept
  const auto& g = recorder.geometry();
  EXPECT_EQ(g, (WindowGeometry{900, 700, 100, 80, 40, 30, false, true, true, false}));
}

TEST(WindowStateRecording, CloseRequestKeepsTheCurrentGeometry) {
  GeometryRecorder recorder;
  // With no earlier events, a normal close alone supplies the size and position.
  recorder.close_requested(1000, 600, 10, 20, false, false);
  const auto& g = recorder.geometry();
  EXPECT_EQ(std::tuple(g.width, g.height, g.x, g.y, g.maximized),
            std::tuple(1000u, 600u, 10, 20, false));
}

}  // namespace
}  // namespace velinor::host
