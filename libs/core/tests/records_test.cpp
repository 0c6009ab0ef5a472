/*
 * Checks how record tables turn JSON into structs and back, using small records that between them
 * cover the field kinds and options. Reading goes two ways: parse followed by deserialize or
 * deserialize_owned, which must agree on results and errors, and from_json straight from the text,
 * which adds line and column to its errors. Writing goes through serialize to a value or through
 * serialize_pretty to text, and the two must give the same bytes. The last test builds faulty
 * tables and expects the program to stop.
 */
#include "cw/core/records.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace cw::json {
namespace {

// With array_form a point reads from `[1, 2]` as well as from `{"x": 1, "y": 2}`; list elements
// follow the order of the fields in the table.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  static const Record<Point>& record() {
    static const Record<Point> r{
        "Point", {field("x", &Point::x), field("y", &Point::y)}, {.array_form = true}};
    return r;
  }
};

// Three, one and two members on purpose: the error for an unknown text words its list of choices
// differently for each count.
enum class Shape { Circle, Square, Star };
enum class Lone { Only };
enum class Pair { Left, Right };

}  // namespace

// The specialisations stand outside the unnamed namespace because a template can be specialised
// only in a namespace that encloses it. They come before the record tables that use these enums.
template <>
struct EnumTexts<Shape> {
  static constexpr std::array values{std::pair{Shape::Circle, std::string_view("circle")},
                                     std::pair{Shape::Square, std::string_view("square")},
                                     std::pair{Shape::Star, std::string_view("star")}};
};
template <>
struct EnumTexts<Lone> {
  static constexpr std::array values{std::pair{Lone::Only, std::string_view("only")}};
};
template <>
struct EnumTexts<Pair> {
  static constexpr std::array values{std::pair{Pair::Left, std::string_view("left")},
                                     std::pair{Pair::Right, std::string_view("right")}};
};

namespace {

// A record of every field kind, with extras.
struct Sample {
  std::string id;
  double size = 1.5;
  std::uint32_t count = 0;
  std::uint64_t big = 0;
  bool on = false;
  std::optional<std::string> label;
  std::vector<Point> points;
  std::array<double, 3> rgb{};
  Object map;
  Value any;
  Shape shape = Shape::Circle;
  std::optional<Point> anchor;
  std::optional<UtcTime> at;
  // Takes the keys the table does not name, so that they survive reading and writing. Being a
  // member, it also counts in the comparison.
  Object extras;
  friend bool operator==(const Sample&, const Sample&) = default;

  // `id` is the one field that must be present. `label` is written as null when empty, while
  // `anchor` and `at` are then left out of the output altogether.
  static const Record<Sample>& record() {
    static const Record<Sample> r{
        "Sample",
        {
            field("id", &Sample::id),
            field("size", &Sample::size, defaulted),
            field("count", &Sample::count, defaulted),
            field("big", &Sample::big, defaulted),
            field("on", &Sample::on, defaulted),
            field("label", &Sample::label, FieldOpts{Mode::Optional, Write::NullIfAbsent}),
            field("points", &Sample::points, defaulted),
            field("rgb", &Sample::rgb, defaulted),
            field("map", &Sample::map, defaulted),
            field("any", &Sample::any, defaulted),
            field("shape", &Sample::shape, defaulted),
            field("anchor", &Sample::anchor),
            field("at", &Sample::at),
        },
        {.extras = &Sample::extras}};
    return r;
  }
};

// A record with an array form whose trailing fields may be left off.
struct Spring {
  // The first three are required in either form. `[1, 2, 3]` is therefore a whole Spring with
  // `clamp` and `precision` empty, and `[1, 2]` is an error.
  double stiffness = 0;
  double damping = 0;
  double mass = 0;
  std::optional<bool> clamp;
  std::optional<double> precision;
  friend bool operator==(const Spring&, const Spring&) = default;
  static const Record<Spring>& record() {
    static const Record<Spring> r{"Spring",
                                  {field("stiffness", &Spring::stiffness), field("damping", &Spring::damping),
                                   field("mass", &Spring::mass), field("clamp", &Spring::clamp),
                                   field("precision", &Spring::precision)},
                                  {.array_form = true}};
    return r;
  }
};

// One field only, which brings out the singular "1 element" in the length error. The JSON key
// `sourceMs` differs from the member's name.
struct Link {
  double source_ms = 0;
  static const Record<Link>& record() {
    static const Record<Link> r{"Link", {field("sourceMs", &Link::source_ms)}, {.array_form = true}};
    return r;
  }
};

// Holds the enums with one and two texts, for the wording of their errors and for writing.
struct Holder {
  Lone lone = Lone::Only;
  Pair pair = Pair::Left;
  static const Record<Holder>& record() {
    static const Record<Holder> r{
        "Holder", {field("lone", &Holder::lone, defaulted), field("pair", &Holder::pair, defaulted)}};
    return r;
  }
};

// The error of reading `text`'s value, the same whether the value is left
// as it is or taken apart.
template <typename T>
std::string read_error(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto r = deserialize<T>(*v);
  EXPECT_FALSE(r.has_value()) << text;
  // deserialize_owned may take the value apart, so it works on a copy of its own.
  Value owned = *v;
  auto taken = deserialize_owned<T>(owned);
  EXPECT_FALSE(taken.has_value()) << text;
  // The errors are compared only when both reads failed, as a successful result has no error to
  // look at.
  if (!r && !taken) {
    EXPECT_EQ(r.error(), taken.error()) << text;
  }
  // An unexpected success gives an empty text, which matches none of the expected messages.
  return r ? std::string() : r.error().to_string();
}

struct ErrorCase {
  const char* json;
  const char* message;
};

TEST(RecordErrors, FromParsedValue) {
  // All but the first cases carry a valid `id`, so that the fault under test is the one reported.
  // A wrong kind of JSON is an "invalid type", such as 5.0 for a u32; the right kind out of range
  // is an "invalid value", such as -1 or 4294967296, one more than a u32 holds. Keys match by
  // case, so `ID` does not count as `id`.
  const ErrorCase cases[] = {
      {R"({})", "missing field `id`"},
      {R"({"ID": "a"})", "missing field `id`"},
      {R"({"id": null})", "invalid type: null, expected a string"},
      {R"({"id": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"id": -3})", "invalid type: integer `-3`, expected a string"},
      {R"({"id": 7})", "invalid type: integer `7`, expected a string"},
      {R"({"id": 0.5})", "invalid type: floating point `0.5`, expected a string"},
      {R"({"id": 5.0})", "invalid type: floating point `5.0`, expected a string"},
      {R"({"id": []})", "invalid type: sequence, expected a string"},
      {R"({"id": {}})", "invalid type: map, expected a string"},
      {R"({"id": "a", "size": "big"})", "invalid type: string \"big\", expected f64"},
      {R"({"id": "a", "size": "q\"\n"})", "invalid type: string \"q\\\"\\n\", expected f64"},
      {R"({"id": "a", "count": 5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"id": "a", "count": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id": "a", "count": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id": "a", "big": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id": "a", "on": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id": "a", "points": null})", "invalid type: null, expected a sequence"},
      {R"({"id": "a", "points": [[1]]})", "invalid length 1, expected struct Point with 2 elements"},
      {R"({"id": "a", "points": [[1, 2, 3]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"id": "a", "points": [{"x": 1}]})", "missing field `y`"},
      {R"({"id": "a", "points": [1]})", "invalid type: integer `1`, expected struct Point"},
      {R"({"id": "a", "rgb": [1, 2]})", "invalid length 2, expected an array of length 3"},
      {R"({"id": "a", "rgb": [1, 2, 3, 4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"id": "a", "rgb": {}})", "invalid type: map, expected an array of length 3"},
      {R"({"id": "a", "map": []})", "invalid type: sequence, expected a map"},
      {R"({"id": "a", "shape": "hex"})", "unknown variant `hex`, expected one of `circle`, `square`, `star`"},
      {R"({"id": "a", "shape": "Circle"})",
       "unknown variant `Circle`, expected one of `circle`, `square`, `star`"},
      {R"({"id": "a", "shape": {"star": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"id": "a", "shape": {}})", "invalid value: map, expected map with a single key"},
      {R"({"id": "a", "shape": 2})", "invalid type: integer `2`, expected string or map"},
      {R"({"id": "a", "anchor": "here"})", "invalid type: string \"here\", expected struct Point"},
      {R"({"id": "a", "at": "yesterday"})", "input contains invalid characters"},
      {R"({"id": "a", "at": 3})",
       "invalid type: integer `3`, expected an RFC 3339 formatted date and time string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Sample>(c.json), c.message) << c.json;

  EXPECT_EQ(read_error<Holder>(R"({"lone": "x"})"), "unknown variant `x`, expected `only`");
  EXPECT_EQ(read_error<Holder>(R"({"pair": "x"})"), "unknown variant `x`, expected `left` or `right`");
  EXPECT_EQ(read_error<Link>(R"([])"), "invalid length 0, expected struct Link with 1 element");
  // The count in the message is that of all the fields, 5, although three elements would have been
  // enough.
  EXPECT_EQ(read_error<Spring>(R"([1, 2])"), "invalid length 2, expected struct Spring with 5 elements");
  // Sample has no array form, so a list is refused whatever it holds.
  EXPECT_EQ(read_error<Sample>(R"(["a"])"), "invalid type: sequence, expected struct Sample");
}

TEST(RecordReading, KindsAndDefaults) {
  // Both integers are the largest their fields can hold. The list mixes the two forms of a point,
  // the enum comes as a map with a null value, and the time has a space for the `T` and an offset:
  // 10:00 at +02:00 is 08:00 UTC.
  auto v = parse(R"({"size": 5, "id": "a", "count": 4294967295, "big": 18446744073709551615,
                     "label": null, "points": [{"x": 1, "y": 2}, [3, 4]], "shape": {"star": null},
                     "anchor": [1, 2], "at": "2024-05-01 10:00:00+02:00", "any": null})");
  ASSERT_TRUE(v);
  auto s = deserialize<Sample>(*v);
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->size, 5.0);
  EXPECT_EQ(s->count, 4294967295u);
  EXPECT_EQ(s->big, 18446744073709551615ull);
  EXPECT_FALSE(s->label.has_value());
  EXPECT_EQ(s->points, (std::vector<Point>{{1, 2}, {3, 4}}));
  EXPECT_EQ(s->shape, Shape::Star);
  EXPECT_EQ(s->anchor, (Point{1, 2}));
  ASSERT_TRUE(s->at);
  EXPECT_EQ(format_rfc3339(*s->at), "2024-05-01T08:00:00Z");

  // The two optional fields at the end may be missing from the list.
  auto spring = deserialize<Spring>(*parse("[1, 2, 3]"));
  ASSERT_TRUE(spring);
  EXPECT_FALSE(spring->clamp);
  EXPECT_EQ(spring->mass, 3.0);
}

TEST(RecordWriting, DeclaredKeysThenExtrasInOrder) {
  // The keys come out of table order and mixed with unknown ones. Writing puts the declared fields
  // first, in table order, then `b` and `a` in the order they were read, not sorted.
  auto v = parse(R"({"b": 1, "id": "x", "a": [true], "size": 2.5, "anchor": null})");
  ASSERT_TRUE(v);
  auto s = deserialize<Sample>(*v);
  ASSERT_TRUE(s);
  EXPECT_EQ(
      to_compact(serialize(*s)),
      R"({"id":"x","size":2.5,"count":0,"big":0,"on":false,"label":null,"points":[],"rgb":[0.0,0.0,0.0],)"
      R"("map":{},"any":null,"shape":"circle","b":1,"a":[true]})");

  // An extra whose key the writer already wrote replaces it in its place.
  s->extras.push_back("count", Value(9));
  auto obj = serialize(*s);
  // Index 2 is the place of `count` after `id` and `size`, so the extra took over that place and
  // was not added at the end.
  EXPECT_EQ(obj.as_object().at_index(2).first, "count");
  EXPECT_EQ(obj.as_object().at_index(2).second, Value(9));

  // Reading what was written gives the same record.
  s->extras.erase("count");
  // Equality covers the extras too, so `b` and `a` must have come back. Had `count` still been
  // among them, it would have been read into the member and the records would differ.
  auto again = deserialize<Sample>(serialize(*s));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *s);
}

// A record of one custom field beside a member, and one whose only field may be absent.
struct Doubled {
  // The custom field is deliberately lopsided: it reads a tag as it is and writes it doubled, so 3
  // is written as 6. That shows its own functions are the ones used.
  std::string name;
  int tag = 0;
  static const Record<Doubled>& record() {
    static const Record<Doubled> r{
        "Doubled",
        {field("name", &Doubled::name), custom_field<Doubled>(
                                            "tag", Mode::Defaulted,
                                            [](Doubled& t, Value& v) -> Result<void> {
                                              t.tag = static_cast<int>(v.as_number());
                                              return {};
                                            },
                                            [](const Doubled& t, Object& out) {
                                              // A tag of 0 writes no key at all, so a custom field
                                              // can also leave itself out.
                                              if (t.tag) out.push_back("tag", Value(t.tag * 2));
                                            })}};
    return r;
  }
};

// When its one field is absent nothing is left to write, which gives the empty map `{}`.
struct Maybe {
  std::optional<double> value;
  static const Record<Maybe>& record() {
    static const Record<Maybe> r{"Maybe", {field("value", &Maybe::value)}};
    return r;
  }
};

// deserialize reads records and lists of them without copying the value
// first: what it gives must be what reading a copy gives, and the value
// stays as it was.
TEST(RecordReading, AValueLeftAsItIsReadsAsACopyWould) {
  // Includes unknown keys at two levels: `zz` in the record and `z` inside a point.
  auto v = parse(R"([{"id": "a", "points": [[1, 2], {"x": 3, "y": 4, "z": 5}], "label": "l",
                      "map": {"k": [1, {"n": null}]}, "any": [1, "s"], "anchor": [5, 6], "zz": {"deep": [1]},
                      "at": "2024-03-01T10:00:00.5Z", "shape": "star", "rgb": [0.1, 0.2, 0.3]},
                     {"id": "b", "label": null, "extra": "kept"}])");
  ASSERT_TRUE(v);
  // A copy taken before the first read, to show afterwards that deserialize changed nothing in
  // `*v`.
  const Value before = *v;
  auto viewed = deserialize<std::vector<Sample>>(*v);
  ASSERT_TRUE(viewed) << viewed.error().to_string();
  Value copy = *v;
  auto taken = deserialize_owned<std::vector<Sample>>(copy);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*viewed, *taken);
  EXPECT_EQ(*v, before);
  // Sample keeps its unknown key `zz`. The `z` inside the point is dropped, since Point names no
  // member for extras.
  EXPECT_EQ(viewed->at(0).extras, (Object{{"zz", Object{{"deep", Array{1}}}}}));

  // The first test is for the read having worked, the second for the optional holding a list.
  auto optional = deserialize<std::optional<std::vector<Point>>>(*parse("[[1, 2]]"));
  ASSERT_TRUE(optional && *optional);
  EXPECT_EQ(**optional, (std::vector<Point>{{1, 2}}));
  auto doubled = deserialize<std::vector<Doubled>>(*parse(R"([{"name": "n", "tag": 4}])"));
  ASSERT_TRUE(doubled);
  EXPECT_EQ(doubled->at(0).tag, 4);  // a custom field reads from its own copy
}

// The text writer gives the bytes of the value's pretty form, whatever the
// record holds: extras in a declared field's place or after, nested records
// and lists at every level, absent and null optionals, custom fields.
TEST(RecordWriting, PrettyTextIsThePrettyFormOfTheValue) {
  auto sample = [](std::string_view text) {
    auto v = parse(text);
    EXPECT_TRUE(v) << text;
    auto s = deserialize<Sample>(*v);
    EXPECT_TRUE(s) << text;
    return s.value_or(Sample{});
  };
  // The first sample leaves everything but `id` at its default. The second fills every field with
  // awkward values: escapes, negative zero, the largest integers, 5e-324 as the smallest positive
  // double, and empty containers inside others.
  std::vector<Sample> samples = {
      sample(R"({"id": ""})"),
      sample(R"({"id": "caf\u00e9 \"q\"\n\t\u0001", "size": -0.0, "count": 4294967295,
                 "big": 18446744073709551615, "on": true, "label": "l", "points": [[1, 2], {"x": 1e300, "y": 5e-324}],
                 "rgb": [0.1, 0.25, 1], "map": {"k": {"n": [[], {}, null]}}, "any": [1, -2, 3.5, "s"],
                 "shape": "star", "anchor": {"x": 3, "y": 4}, "at": "2024-03-01T10:00:00.5Z",
                 "zz": {"deep": [1]}, "aa": []})"),
  };
  Sample replaced = sample(R"({"id": "r", "points": [[0, 0]], "extra": 1})");
  replaced.extras.push_back("points", Value("in place"));  // a declared key, written
  replaced.extras.push_back("anchor", Value(Object{}));    // a declared key, absent: after the fields
  // The vector takes a copy, so the extras have to be changed before this line.
  samples.push_back(replaced);
  for (const Sample& s : samples) {
    EXPECT_EQ(serialize_pretty(s), to_pretty(serialize(s))) << s.id;
    // Two records in a list also cover the separator between them and one more level of
    // indentation.
    EXPECT_EQ(serialize_pretty(std::vector<Sample>{s, s}), to_pretty(serialize(std::vector<Sample>{s, s})));
  }
  EXPECT_EQ(serialize_pretty(std::vector<Point>{}), "[]");
  // An empty list and a record without any written field both stay on one line.
  EXPECT_EQ(serialize_pretty(Maybe{}), "{}");
  EXPECT_EQ(serialize_pretty(std::vector<Maybe>{{}, {2.0}}),
            to_pretty(serialize(std::vector<Maybe>{{}, {2.0}})));
  for (const Doubled& t : {Doubled{"a", 0}, Doubled{"b", 3}})
    EXPECT_EQ(serialize_pretty(std::optional<Doubled>(t)), to_pretty(serialize(t)));
  EXPECT_EQ(serialize_pretty(std::optional<Doubled>()), "null");
  Holder h;
  // Moved off its default so that the two fields do not both write their first text.
  h.pair = Pair::Right;
  EXPECT_EQ(serialize_pretty(h), to_pretty(serialize(h)));
}

TEST(RecordText, PositionsDuplicatesAndArrayForms) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The column points at where reading stopped. For the repeated `id` that is 16, the closing
  // quote of the second key; for `[1, 2, 3]` it is 31, the third number. An overlong list reads
  // here as "trailing characters", whereas the same list from a parsed value gives "invalid length
  // 3". A repeated declared key is an error.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 16"},
      {"{\n  \"size\": 1\n}", "missing field `id` at line 3 column 1"},
      {R"({"id": 1})", "invalid type: integer `1`, expected a string at line 1 column 8"},
      {R"({"id": "a", "points": [[1, 2, 3]]})", "trailing characters at line 1 column 31"},
      {R"({"id": "a", "points": [[1]]})",
       "invalid length 1, expected struct Point with 2 elements at line 1 column 26"},
      {R"({"id": "a", "points": 7})", "invalid type: integer `7`, expected a sequence at line 1 column 23"},
      {R"([1])", "invalid type: sequence, expected struct Sample at line 1 column 0"},
      {R"({"id": "a"} x)", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto r = from_json<Sample>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().to_string(), c.message) << c.text;
  }

  // Straight from the text, a repeated unknown key keeps its first place and the later value.
  auto s = from_json<Sample>(R"({"z": 1, "id": "a", "y": 2, "z": 3, "anchor": null})");
  ASSERT_TRUE(s) << s.error().to_string();
  // `z` was read as 1 and then as 3: it stays ahead of `y` but holds 3. The null `anchor` is a
  // declared key and so is not among the extras.
  EXPECT_EQ(to_compact(Value(s->extras)), R"({"z":3,"y":2})");
  EXPECT_FALSE(s->anchor);

  auto spring = from_json<Spring>("[1, 2, 3, true]");
  ASSERT_TRUE(spring);
  EXPECT_EQ(spring->clamp, true);
  auto short_spring = from_json<Spring>("[1, 2]");
  ASSERT_FALSE(short_spring);
  // `message` is the bare text, without the line and column that to_string appends.
  EXPECT_EQ(short_spring.error().message, "invalid length 2, expected struct Spring with 5 elements");
}

// A table fixed wrongly in the source stops the program as it is built,
// naming the record and the fault.
TEST(RecordTableDeathTest, WrongTablesStopAsTheyAreBuilt) {
  // The parentheses around the record keep the commas in its braces from splitting the macro's
  // arguments. The statement runs in a child process, so the stop does not end the test run.
  EXPECT_DEATH((Record<Point>{"Point", {field("x", &Point::x), field("x", &Point::y)}}),
               "record table Point: key `x` is given twice");
  // The keys differ here but both lead to `x`, so one value would overwrite the other; the table
  // is checked by member as well as by key.
  EXPECT_DEATH((Record<Point>{"Point", {field("x", &Point::x), field("left", &Point::x)}}),
               "record table Point: keys `x` and `left` write the same member");
  // One member in two roles: as an ordinary field and as the place for unknown keys.
  struct Tagged {
    Object extras;
  };
  EXPECT_DEATH((Record<Tagged>{"Tagged", {field("extras", &Tagged::extras)}, {.extras = &Tagged::extras}}),
               "record table Tagged: field `extras` is also the member of unknown keys");
}

}  // namespace
}  // namespace cw::json
