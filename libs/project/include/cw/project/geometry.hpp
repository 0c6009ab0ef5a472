// Small value records shared by the whole project document: points,
// rectangles, sizes, animation springs, colour gradients and cursor sets.
//
// None of them keeps unknown keys: a key they do not know is dropped when read
// and gone when written. Each is read from an object or from an array of its
// fields in declared order, and written as an object. Values are stored as
// read (no clamping, no range checks). Plain data: copy freely, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
  static const json::Record<Point>& record();
  static json::Result<Point> deserialize(json::Value v);
  static json::Object serialize(const Point& p);
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
  static const json::Record<Rect>& record();
  static json::Result<Rect> deserialize(json::Value v);
  static json::Object serialize(const Rect& r);
};

// Read straight from a file's text by the cursor-image list reader
// (json::from_text<Size>), so a repeated key or a long array fails there with
// the text reader's errors.
struct Size {
  double width = 0;
  double height = 0;

  friend bool operator==(const Size&, const Size&) = default;
  static const json::Record<Size>& record();
  static json::Result<Size> deserialize(json::Value v);
  static json::Object serialize(const Size& s);
};

// Parameters of an animation spring. `clamp` and `precision` stay absent
// unless a document sets them; users take the values below for absent ones.
struct Spring {
  static constexpr bool default_clamp = true;
  static constexpr double default_precision = 0.002;

  double stiffness = 0;
  double damping = 0;
  double mass = 0;
  std::optional<bool> clamp;
  std::optional<double> precision;

  [[nodiscard]] bool clamps() const { return clamp.value_or(default_clamp); }
  [[nodiscard]] double rest_precision() const { return precision.value_or(default_precision); }

  friend bool operator==(const Spring&, const Spring&) = default;
  static const json::Record<Spring>& record();
  static json::Result<Spring> deserialize(json::Value v);
  static json::Object serialize(const Spring& s);
};

// One colour of a gradient; `at` runs from 0 (the start point) to 1 (the end).
struct GradientStop {
  std::string color;
  double at = 0;

  friend bool operator==(const GradientStop&, const GradientStop&) = default;
  static const json::Record<GradientStop>& record();
  static json::Result<GradientStop> deserialize(json::Value v);
  static json::Object serialize(const GradientStop& s);
};

// A linear gradient over the frame. A default-made gradient is the one of a
// new project: (0, 0) to (1, 1), "#4776e6" at 0 to "#8e54e9" at 1. Stops keep
// their order; they are not sorted by `at`.
struct Gradient {
  Point start{0, 0};
  Point end{1, 1};
  std::vector<GradientStop> stops{{"#4776e6", 0}, {"#8e54e9", 1}};

  friend bool operator==(const Gradient&, const Gradient&) = default;
  static const json::Record<Gradient>& record();
  static json::Result<Gradient> deserialize(json::Value v);
  static json::Object serialize(const Gradient& g);
};

// Which set of cursor images the video shows. `variants` is carried
// unchanged and always written, as {} when empty.
struct CursorSet {
  std::string id;
  json::Object variants;

  friend bool operator==(const CursorSet&, const CursorSet&) = default;
  static const json::Record<CursorSet>& record();
  static json::Result<CursorSet> deserialize(json::Value v);
  static json::Object serialize(const CursorSet& s);
};

}  // namespace cw::project
