/*
 * Checks spring steps, zoom targets, camera paths and cursor poses against numbers worked out by
 * hand. The helpers build small fixtures: a spring slow enough to be seen moving, a massless one
 * that lands at once, a track with one zoom on a 1000 by 600 screen, and an input log. Springs
 * keep position, velocity and target between steps, so the tests place a spring before its first
 * step. zoom_target_at gives the viewport for a time, and animate_zoom moves the track's springs
 * toward it. Camera paths and cursor poses are derived from the moves, clicks and carets of an
 * InputLog.
 */
#include "cw/engine/motion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cw::engine {
namespace {

// Critical damping here is 2 * sqrt(170 * 1), about 26.08, so 26 lies just below it and a 16 ms
// step covers only part of the way. Clamp is off so that this damping is the one applied, whatever
// the velocity.
SpringValue loose_spring() {
  SpringValue s;
  s.stiffness = 170;
  s.damping = 26;
  s.mass = 1;
  s.precision = 0.01;
  s.clamp = false;
  return s;
}

// Springs that take every target at once, so a pose shows its targets.
SpringValue snapping_spring() {
  SpringValue s;
  // The zero mass alone causes the snap; the other settings keep their defaults.
  s.mass = 0;
  return s;
}

TEST(Spring, AtRestOnItsTargetItStays) {
  SpringValue s = loose_spring();
  s.place(42);
  EXPECT_EQ(s.step(42, 16), 42);
  EXPECT_EQ(s.velocity, 0);
}

// A step of 16.5 ms must match sixteen steps of 1 ms followed by one of 0.5 ms. Dropping the
// remainder would stop at the 16 ms position, and rounding it up would reach the 17 ms one, which
// the last check rules out.
TEST(Spring, AFractionalIntervalEndsWithAShortSubStep) {
  SpringValue whole = loose_spring();
  whole.place(0);
  whole.step(1000, 16.5);

  SpringValue parts = loose_spring();
  parts.place(0);
  // Repeating the same target continues one move, so velocity carries over from call to call.
  for (int i = 0; i < 16; ++i) parts.step(1000, 1);
  parts.step(1000, 0.5);
  EXPECT_DOUBLE_EQ(whole.position, parts.position);
  EXPECT_DOUBLE_EQ(whole.velocity, parts.velocity);

  SpringValue longer = loose_spring();
  longer.place(0);
  longer.step(1000, 17);
  EXPECT_GT(longer.position, whole.position);
}

TEST(Spring, RestThresholdScalesWithTheJump) {
  struct Case {
    double jump;
    double threshold;
  };
  // The threshold is 0.01 times the size of the jump, but not below 0.01: 1000 gives 10, -300
  // gives 3, and 0.2 would give 0.002 and is raised to 0.01.
  for (auto c : {Case{1000, 10}, Case{0.2, 0.01}, Case{-300, 3}}) {
    SpringValue s = loose_spring();
    s.place(0);
    // A zero interval records the target and its threshold without moving the spring, so the two
    // can be read on their own.
    s.step(c.jump, 0);
    EXPECT_DOUBLE_EQ(s.rest_threshold, c.threshold) << c.jump;
    EXPECT_EQ(s.target, c.jump);
  }
  // The same target again leaves the threshold where the move began.
  SpringValue s = loose_spring();
  s.place(0);
  s.step(1000, 100);
  // By now less than 1000 is left to go, so a threshold worked out again from the remaining
  // distance would be smaller than 10.
  s.step(1000, 0);
  EXPECT_DOUBLE_EQ(s.rest_threshold, 10);
}

TEST(Spring, NonPositiveIntervalsOnlyRecordTheTarget) {
  // NaN compares false with everything, so a guard written as dt <= 0 would let it through to the
  // integration.
  for (double dt : {0.0, -16.0, std::nan("")}) {
    SpringValue s = loose_spring();
    s.place(5);
    EXPECT_EQ(s.step(100, dt), 5);
    EXPECT_EQ(s.target, 100);
    EXPECT_EQ(s.velocity, 0);
  }
}

TEST(Spring, SnapsForLongIntervalsAndMasslessSprings) {
  SpringValue slow = loose_spring();
  slow.place(0);
  // A starting velocity other than zero shows that the snap clears it; otherwise the spring would
  // drift off the target at the next step.
  slow.velocity = 3;
  EXPECT_EQ(slow.step(70, 10'000.5), 70);
  EXPECT_EQ(slow.velocity, 0);

  for (double mass : {0.0, -1.0}) {
    SpringValue s = loose_spring();
    s.mass = mass;
    s.place(0);
    s.velocity = 3;
    EXPECT_EQ(s.step(70, 16), 70);
    EXPECT_EQ(s.velocity, 0);
  }
}

TEST(Spring, NonFiniteTargetsAreIgnored) {
  SpringValue s = loose_spring();
  s.place(10);
  // Both values go to the same spring, so the second check also shows that NaN left nothing behind
  // in its state.
  for (double t : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(s.step(t, 16), 10);
    EXPECT_EQ(s.target, 10);
  }
}

TEST(Spring, ClampSwitchesAFastApproachToCriticalDamping) {
  SpringValue clamped = loose_spring();
  clamped.clamp = true;
  clamped.place(0);
  clamped.target = 10;
  // The limit is about 130, so 1000 is well beyond it.
  clamped.velocity = 1000;  // far faster than 10 * sqrt(170) toward the target

  // Copying the spring keeps position, target and velocity equal, so the two differ only in clamp
  // and damping.
  SpringValue critical = clamped;
  critical.clamp = false;
  critical.damping = 2 * std::sqrt(170.0);
  EXPECT_DOUBLE_EQ(clamped.step(10, 16), critical.step(10, 16));
  EXPECT_EQ(clamped.damping, 26);  // the setting itself is kept

  // Moving away from the target the setting's own damping applies.
  SpringValue away = loose_spring();
  away.clamp = true;
  away.place(0);
  away.target = 10;
  // The target lies at +10, so a negative velocity leads away from it, however large it is.
  away.velocity = -1000;
  SpringValue plain = away;
  plain.clamp = false;
  EXPECT_DOUBLE_EQ(away.step(10, 16), plain.step(10, 16));
}

TEST(Spring, ComesToRestExactlyOnTheTarget) {
  SpringValue s;  // the configuration's default spring
  s.place(0);
  // The exact comparison ends the loop only once the spring has been set onto the target, since
  // coming close is not enough. The limit of 300 frames, 4.8 s, turns a spring that never rests
  // into a failed check and not a hang.
  for (int frame = 0; frame < 300 && s.position != 100; ++frame) s.step(100, 16);
  EXPECT_EQ(s.position, 100);
  EXPECT_EQ(s.velocity, 0);
}

TEST(Spring, ConfigureTakesTheDefaultsOfAbsentSettings) {
  SpringValue s;
  // The order is stiffness, damping, mass, clamp, precision. The last two may be absent and then
  // become true and 0.002.
  s.configure({200, 20, 1, std::nullopt, std::nullopt});
  EXPECT_EQ(s.stiffness, 200);
  EXPECT_EQ(s.damping, 20);
  EXPECT_EQ(s.mass, 1);
  EXPECT_TRUE(s.clamp);
  EXPECT_EQ(s.precision, 0.002);
  s.configure({200, 20, 1, false, 0.5});
  EXPECT_FALSE(s.clamp);
  EXPECT_EQ(s.precision, 0.5);
}

// The drawn picture has the size of the screen, so at level 1 it fills the screen exactly and at
// level 2 it measures 2000 by 1200. Tests that need another picture size change it afterwards.
ZoomTrack track_with(ZoomEntry zoom) {
  ZoomTrack t;
  t.zooms = {std::move(zoom)};
  t.screen = {0, 0, 1000, 600};
  t.drawn_width = 1000;
  t.drawn_height = 600;
  return t;
}

// The point is a fraction of the picture, with {0.5, 0.5} at its centre, and the times are in
// milliseconds.
ZoomEntry manual_zoom(double level, double start, double end, project::Point at) {
  ZoomEntry z;
  z.level = level;
  z.start_ms = start;
  z.end_ms = end;
  z.is_manual = true;
  z.manual_target = at;
  return z;
}

TEST(ZoomTarget, FocusComesToTheMiddleWithinTheScreen) {
  struct Case {
    double level;
    project::Point focus;
    double x, y, width, height;
  };
  // In the first row the focus 0.9 lies at 1800 of 2000. Centring it gives x = 500 - 1800 = -1300,
  // which is limited to -1000 so that the picture still reaches the right edge of the screen. For
  // y, 300 - 0.5 * 1200 = -300 needs no limit.
  const Case cases[] = {
      {2, {0.9, 0.5}, -1000, -300, 2000, 1200},
      {2, {0.5, 0.5}, -500, -300, 2000, 1200},
      {2, {1.5, -1}, -1000, 0, 2000, 1200},  // the focus is clamped
      {2, {0, 1}, 0, -600, 2000, 1200},
      {0.5, {0.9, 0.1}, 0, 0, 1000, 600},  // levels below 1 count as 1
  };
  for (const auto& c : cases) {
    ZoomTrack t = track_with(manual_zoom(c.level, 0, 1000, c.focus));
    ZoomViewport v = zoom_target_at(t, 500, {0.5, 0.5});
    EXPECT_DOUBLE_EQ(v.x, c.x) << c.level << " " << c.focus.x;
    EXPECT_DOUBLE_EQ(v.y, c.y) << c.level << " " << c.focus.y;
    EXPECT_DOUBLE_EQ(v.width, c.width);
    EXPECT_DOUBLE_EQ(v.height, c.height);
  }
}

TEST(ZoomTarget, APictureSmallerThanTheScreenIsCentred) {
  // At level 1.5 the picture is 600 by 300, smaller than the screen both ways, so the corner focus
  // has no effect and x is 200 and y is 150.
  ZoomTrack t = track_with(manual_zoom(1.5, 0, 1000, {1, 1}));
  t.drawn_width = 400;
  t.drawn_height = 200;
  ZoomViewport v = zoom_target_at(t, 0, {0.5, 0.5});
  EXPECT_DOUBLE_EQ(v.x, (1000 - 600) / 2.0);
  EXPECT_DOUBLE_EQ(v.y, (600 - 300) / 2.0);
}

TEST(ZoomTarget, EarlyStartActivatesAZoom350MsAhead) {
  struct Case {
    bool early;
    double t;
    bool active;
  };
  // With the early start the zoom is active from 5000 - 350 = 4650, that moment included. The end
  // is excluded either way: 7999 is active, 8000 is not.
  const Case cases[] = {{true, 4700, true},  {true, 4600, false}, {true, 4650, true}, {false, 4700, false},
                        {false, 5000, true}, {true, 8000, false}, {false, 7999, true}};
  for (const auto& c : cases) {
    ZoomTrack t = track_with(manual_zoom(2, 5000, 8000, {0.5, 0.5}));
    t.start_animation_early = c.early;
    EXPECT_EQ(zoom_target_at(t, c.t, {0.5, 0.5}).width == 2000, c.active) << c.early << " " << c.t;
  }
}

TEST(ZoomTarget, WithoutAZoomTheCallersFocusAndLevelOneApply) {
  ZoomTrack t = track_with(manual_zoom(2, 5000, 8000, {0.5, 0.5}));
  t.drawn_width = 500;
  t.drawn_height = 300;
  ZoomViewport v = zoom_target_at(t, 100, {1, 0});
  EXPECT_EQ(v.width, 500);
  EXPECT_EQ(v.x, 250);  // narrower than the screen: centred whatever the focus
  EXPECT_FALSE(v.instant);
}

TEST(ZoomTarget, ManualZoomWithoutAPointLooksAtTheCentre) {
  ZoomEntry z = manual_zoom(2, 0, 1000, {});
  z.manual_target.reset();
  // The caller's focus {1, 1} would give -1000 and -600. The expected -500 and -300 show that an
  // active zoom without a point uses the centre instead.
  ZoomViewport v = zoom_target_at(track_with(z), 10, {1, 1});
  EXPECT_DOUBLE_EQ(v.x, -500);
  EXPECT_DOUBLE_EQ(v.y, -300);
}

TEST(ZoomTarget, OtherZoomsFollowTheirCameraPath) {
  ZoomEntry z;
  z.level = 2;
  z.start_ms = 1000;
  z.end_ms = 2000;
  // The path starts at 1000 ms and its points are 10 ms apart, so 1005 falls half way between the
  // first two and gives a focus x of 0.5.
  z.camera_path = {1000, {{0, 0}, {1, 1}, {1, 0}}};
  ZoomTrack t = track_with(z);
  struct Case {
    double t;
    double fx;
  };
  // Between points the focus is interpolated; past the last point it holds.
  for (auto c : {Case{1000, 0}, Case{1005, 0.5}, Case{1015, 1}, Case{1900, 1}}) {
    ZoomViewport v = zoom_target_at(t, c.t, {0.5, 0.5});
    EXPECT_DOUBLE_EQ(v.x, std::clamp(500 - c.fx * 2000, -1000.0, 0.0)) << c.t;
  }
  t.zooms[0].camera_path.points.clear();
  // With no points left the centre is used, not the caller's {0, 0}, which would give an x of 0.
  EXPECT_DOUBLE_EQ(zoom_target_at(t, 1500, {0, 0}).x, -500);
}

TEST(ZoomAnimation, PlacesFirstThenSpringsUnlessInstant) {
  ZoomTrack t = track_with(manual_zoom(2, 1000, 2000, {0, 0}));
  // The first call has no earlier position to move from, so it places the springs on the target.
  // Without that the picture would fly in from the springs' initial values.
  project::Rect first = animate_zoom(t, 0, {0.5, 0.5}, 16);
  EXPECT_EQ(first, (project::Rect{0, 0, 1000, 600}));
  EXPECT_TRUE(t.springs_initialised);

  project::Rect moving = animate_zoom(t, 1000, {0.5, 0.5}, 16);
  EXPECT_GT(moving.width, 1000);
  EXPECT_LT(moving.width, 2000);

  // The zoom turns instant while the springs are still moving, so the jump must also clear their
  // velocity; otherwise the next frame would carry on past the target.
  t.zooms[0].instant = true;
  project::Rect jumped = animate_zoom(t, 1016, {0.5, 0.5}, 16);
  EXPECT_EQ(jumped, (project::Rect{0, 0, 2000, 1200}));
  EXPECT_EQ(t.width.position, 2000);
  EXPECT_EQ(t.width.velocity, 0);
}

// The last number of a move is its time in milliseconds; the first two are its position.
InputLog log_of(std::vector<CursorMove> moves) {
  InputLog log;
  log.moves = std::move(moves);
  log.cursor_ids = {"arrow"};
  return log;
}

const project::Rect screen{0, 0, 1000, 600};

TEST(CameraPath, OnePointEvery10MsIncludingTheEnd) {
  InputLog log = log_of({{800, 300, 0, 0}});
  CameraPath p = sample_camera_path(log, 5000, 6000, screen, {0.5, 0.5});
  EXPECT_EQ(p.start_ms, 5000);
  // 1000 ms at 10 ms a point is 100 intervals and so 101 points. The 5 ms range further down still
  // gets two, its start and its end.
  ASSERT_EQ(p.points.size(), 101u);
  for (const auto& pt : p.points) {  // a pointer that stays is looked at all along
    EXPECT_NEAR(pt.x, 0.8, 1e-12);
    EXPECT_NEAR(pt.y, 0.5, 1e-12);
  }
  EXPECT_EQ(sample_camera_path(log, 5000, 5005, screen, {1, 1}).points.size(), 2u);
}

TEST(CameraPath, EmptyWithoutAPointerOrARange) {
  EXPECT_EQ(sample_camera_path(InputLog{}, 0, 1000, screen, {1, 1}), CameraPath{});
  InputLog log = log_of({{800, 300, 0, 0}});
  EXPECT_EQ(sample_camera_path(log, 1000, 1000, screen, {1, 1}), CameraPath{});
  EXPECT_EQ(sample_camera_path(log, 2000, 1000, screen, {1, 1}), CameraPath{});
  // An infinite end would ask for an endless list of points, so it counts as no range.
  EXPECT_EQ(sample_camera_path(log, 0, std::numeric_limits<double>::infinity(), screen, {1, 1}),
            CameraPath{});
}

TEST(CameraPath, FollowsWithADeadZoneAndLooksAhead) {
  // The pointer jumps from 20% to 90% of the width at 500 ms.
  InputLog log = log_of({{200, 300, 0, 0}, {900, 300, 0, 500}});
  CameraPath p = sample_camera_path(log, 0, 2000, screen, {0.5, 0.5});
  ASSERT_EQ(p.points.size(), 201u);
  EXPECT_NEAR(p.points.front().x, 0.2, 1e-3);
  // The dead zone is 10% of the visible half: the focus stops 0.05 short.
  EXPECT_NEAR(p.points.back().x, 0.85, 1e-12);
  // Point 35 (350 ms) is centred on the raw sample of 500 ms: half way.
  EXPECT_GT(p.points[35].x, 0.45);
  EXPECT_LT(p.points[35].x, 0.65);
  // Point 20 (200 ms) is centred on 350 ms by the same lead of 150 ms, well before the jump, so
  // the focus has hardly left 0.2.
  EXPECT_LT(p.points[20].x, 0.3);
}

TEST(CameraPath, ANewerCaretReplacesThePointer) {
  InputLog log = log_of({{100, 300, 0, 0}});
  // A caret has its time first, then x and y, unlike a move. This one at 400 ms is newer than the
  // pointer's move at 0, so x becomes 900 / 1000 = 0.9.
  log.carets = {{400, 900, 300}};
  CameraPath p = sample_camera_path(log, 1000, 2000, screen, {0, 0});
  EXPECT_NEAR(p.points.back().x, 0.9, 1e-12);
  // Carets alone are enough; positions outside the screen are clamped.
  InputLog carets_only;
  carets_only.carets = {{0, -50, 700}};
  CameraPath q = sample_camera_path(carets_only, 1000, 1100, screen, {0, 0});
  ASSERT_EQ(q.points.size(), 11u);
  EXPECT_NEAR(q.points[5].x, 0, 1e-12);
  EXPECT_NEAR(q.points[5].y, 1, 1e-12);
}

// With all four springs massless the pose shows the values aimed at for the requested time, with
// no lag to allow for.
CursorMotion snapping_motion() {
  CursorMotion m;
  m.x = m.y = m.scale = m.rotation = snapping_spring();
  return m;
}

TEST(Cursor, NoMovesGiveNoPose) {
  CursorMotion m;
  EXPECT_FALSE(animate_cursor(m, InputLog{}, 0, 16, 1, 0, CursorTilt::with_speed));
}

TEST(Cursor, HoldsOnAPressForHalfASecondAndShrinksWhilePressed) {
  InputLog log = log_of({{0, 0, 0, 0}, {500, 400, 0, 1050}, {700, 400, 0, 1500}});
  // A click starts with its time and position, and the first flag tells a press from a release.
  // The move at 1050 falls within the hold and must not show at 1200. At 1400 the button is up, so
  // the scale is back to 1, but the hold still has 100 ms to run.
  log.clicks = {{1000, 100, 100, true, false}, {1300, 100, 100, false, false}};
  struct Case {
    double t;
    double x;
    double scale;
  };
  // 200 ms after the press the cursor is held on it; 600 ms after it follows
  // the latest move; it is small from the press until the release.
  const Case cases[] = {{900, 0, 1}, {1200, 100, 0.9}, {1600, 700, 1}, {1400, 100, 1}};
  for (const auto& c : cases) {
    // The cases are not in time order, so each gets its own motion and none depends on state left
    // by another.
    CursorMotion m = snapping_motion();
    auto pose = animate_cursor(m, log, c.t, 16, 1, 0, CursorTilt::off);
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->x, c.x) << c.t;
    EXPECT_EQ(pose->scale, c.scale) << c.t;
  }
  // Before every move the cursor sits on the first one.
  CursorMotion m = snapping_motion();
  EXPECT_EQ(animate_cursor(m, log_of({{30, 40, 0, 100}}), 0, 16, 1, 0, CursorTilt::off)->y, 40);
}

TEST(Cursor, TiltsWithSpeedAfterHalfASecondWithinTwentyDegrees) {
  // Fast horizontal moves every 10 ms.
  std::vector<CursorMove> moves;
  for (int i = 0; i <= 300; ++i) moves.push_back({i * 50.0, 0, 0, i * 10.0});
  InputLog right = log_of(moves);
  for (auto& mv : moves) mv.x = -mv.x;
  InputLog left = log_of(moves);

  CursorMotion m = snapping_motion();
  double last = 0;
  for (double t = 0; t <= 1000; t += 16) {
    // The 5 is the cursor's base rotation, to which the tilt is added: 5 until half a second has
    // passed, then at most 5 + 20 = 25.
    last = animate_cursor(m, right, t, 16, 1, 5, CursorTilt::with_speed)->rotation;
    if (t < 500) {
      EXPECT_EQ(last, 5) << t;
    }
    EXPECT_LE(last - 5, 20);
  }
  EXPECT_EQ(last, 25);

  CursorMotion n = snapping_motion();
  // The mirrored log has the same speed to the left, so the tilt changes sign and stops at -20.
  for (double t = 0; t <= 1000; t += 16)
    last = animate_cursor(n, left, t, 16, 1, 0, CursorTilt::with_speed)->rotation;
  EXPECT_EQ(last, -20);

  CursorMotion off = snapping_motion();
  for (double t = 0; t <= 1000; t += 16)
    last = animate_cursor(off, right, t, 16, 1, 0, CursorTilt::off)->rotation;
  EXPECT_EQ(last, 0);
}

TEST(Cursor, StillCursorDoesNotTilt) {
  InputLog log = log_of({{10, 10, 0, 0}, {500, 10, 0, 100}});
  CursorMotion m = snapping_motion();
  double rotation = 0;
  // From 300 ms on the latest move is more than 120 ms old: no speed.
  for (double t = 300; t <= 2000; t += 16)
    rotation = animate_cursor(m, log, t, 16, 1, 0, CursorTilt::with_speed)->rotation;
  // The loop runs far beyond the first half second, so the zero comes from the missing speed and
  // not from the initial wait.
  EXPECT_EQ(rotation, 0);
}

}  // namespace
}  // namespace cw::engine
