/*
 * Maps the project's small value types to and from JSON. Each type has one table of keys and
 * member pointers, built on the first call of its record() and then shared by deserialize() and
 * serialize(), so reading and writing use the same keys. A failed read comes back through the
 * json::Result, while writing returns an object directly.
 */
#include "cw/project/geometry.hpp"

#include "cw/core/records.hpp"

namespace cw::project {

const json::Record<Point>& Point::record() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together, and does not depend on the order in which globals elsewhere are initialised. That is
  // why a reference to it can be handed out freely.
  static const json::Record<Point> r{
      "Point", {json::field("x", &Point::x), json::field("y", &Point::y)}, {.array_form = true}};
  return r;
}

const json::Record<Rect>& Rect::record() {
  // The key strings are the stored format and stand apart from the member names: a member can be
  // renamed at will, while a changed string no longer matches data that was already saved.
  static const json::Record<Rect> r{"Rect",
                                    {
                                        json::field("x", &Rect::x),
                                        json::field("y", &Rect::y),
                                        json::field("width", &Rect::width),
                                        json::field("height", &Rect::height),
                                    },
                                    {.array_form = true}};
  return r;
}

const json::Record<Size>& Size::record() {
  static const json::Record<Size> r{
      "Size",
      {json::field("width", &Size::width), json::field("height", &Size::height)},
      {.array_form = true}};
  return r;
}

const json::Record<Spring>& Spring::record() {
  static const json::Record<Spring> r{"Spring",
                                      {
                                          json::field("stiffness", &Spring::stiffness),
                                          json::field("damping", &Spring::damping),
                                          json::field("mass", &Spring::mass),
                                          json::field("clamp", &Spring::clamp),
                                          json::field("precision", &Spring::precision),
                                      },
                                      {.array_form = true}};
  return r;
}

const json::Record<GradientStop>& GradientStop::record() {
  static const json::Record<GradientStop> r{
      "GradientStop",
      {json::field("color", &GradientStop::color), json::field("at", &GradientStop::at)},
      {.array_form = true}};
  return r;
}

const json::Record<Gradient>& Gradient::record() {
  static const json::Record<Gradient> r{"Gradient",
                                        {
                                            json::field("start", &Gradient::start),
                                            json::field("end", &Gradient::end),
                                            json::field("stops", &Gradient::stops),
                                        },
                                        {.array_form = true}};
  return r;
}

const json::Record<CursorSet>& CursorSet::record() {
  // `variants` is marked json::defaulted and `id` is not: a value without `variants` can still be
  // read and leaves that member at its default.
  static const json::Record<CursorSet> r{"CursorSet",
                                         {
                                             json::field("id", &CursorSet::id),
                                             json::field("variants", &CursorSet::variants, json::defaulted),
                                         },
                                         {.array_form = true}};
  return r;
}

json::Result<Point> Point::deserialize(json::Value v) {
  return record().read(v);
}

json::Object Point::serialize(const Point& value) {
  return record().write(value);
}

// Nothing is tested here beyond what the table's read() does, so a caller that relies on a range,
// such as a width above zero, has to test it.
json::Result<Rect> Rect::deserialize(json::Value v) {
  return record().read(v);
}

// The return type is a json::Object although the record sets array_form, so the result is keyed by
// field name.
json::Object Rect::serialize(const Rect& value) {
  return record().write(value);
}

json::Result<Size> Size::deserialize(json::Value v) {
  return record().read(v);
}

json::Object Size::serialize(const Size& value) {
  return record().write(value);
}

json::Result<Spring> Spring::deserialize(json::Value v) {
  return record().read(v);
}

json::Object Spring::serialize(const Spring& value) {
  return record().write(value);
}

json::Result<GradientStop> GradientStop::deserialize(json::Value v) {
  return record().read(v);
}

json::Object GradientStop::serialize(const GradientStop& value) {
  return record().write(value);
}

json::Result<Gradient> Gradient::deserialize(json::Value v) {
  return record().read(v);
}

json::Object Gradient::serialize(const Gradient& value) {
  return record().write(value);
}

json::Result<CursorSet> CursorSet::deserialize(json::Value v) {
  return record().read(v);
}

json::Object CursorSet::serialize(const CursorSet& value) {
  return record().write(value);
}

}  // namespace cw::project
