#include "cw/project/envelope.hpp"

#include "test_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cw::project {
namespace {

using fixtures::read_data;

TEST(Envelope, ReadErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"version": "4.0.0"})", "missing field `json` at line 1 column 20"},
      {R"({"json": 1, "json": 2})", "duplicate field `json` at line 1 column 18"},
      {R"({"json": 1, "meta": {}, "meta": null})", "duplicate field `meta` at line 1 column 30"},
      {R"({"json": 1, "meta": {"v": 1, "v": 2}})", "duplicate field `v` at line 1 column 32"},
      {R"([])", "invalid length 0, expected struct Envelope with 2 elements at line 1 column 2"},
      {R"([1, null, 3])", "trailing characters at line 1 column 11"},
      {R"("text")", "invalid type: string \"text\", expected struct Envelope at line 1 column 6"},
      {R"({"json": 1, "meta": 5})", "invalid type: integer `5`, expected struct Meta at line 1 column 21"},
      {R"({"json": 1, "meta": {"values": []}})",
       "invalid type: sequence, expected a map at line 1 column 31"},
      {R"({"json": 1, "meta": {"v": 1.5}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 29"},
      {R"({"json": 1, "meta": {"v": -1}})", "invalid value: integer `-1`, expected u32 at line 1 column 28"},
      {R"({"json": 1} x)", "trailing characters at line 1 column 13"},
      {R"({"json": [1,]})", "trailing comma at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto e = Envelope::from_json(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error().to_string(), c.message) << c.text;
  }
}

TEST(Envelope, ReadsFormsAndDropsUnknownKeys) {
  auto a = Envelope::from_json(R"({"json": 1, "meta": null})");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json, json::Value(1));
  EXPECT_FALSE(a->meta);
  EXPECT_EQ(Envelope::to_pretty_json(*a), "{\n  \"json\": 1\n}");

  auto b = Envelope::from_json(R"({"json": {}, "meta": {}})");
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->meta);
  EXPECT_TRUE(b->meta->values.empty());
  EXPECT_EQ(b->meta->v, 1u);
  EXPECT_EQ(Envelope::to_pretty_json(*b), "{\n  \"json\": {},\n  \"meta\": {\n    \"v\": 1\n  }\n}");

  auto c = Envelope::from_json(R"({"extra": [1, {"deep": true}], "json": "x"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(Envelope::to_pretty_json(*c), "{\n  \"json\": \"x\"\n}");

  auto d = Envelope::from_json(R"([{"a": 1}])");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->meta);
  EXPECT_EQ(d->json, *json::parse(R"({"a": 1})"));

  auto e = Envelope::from_json(R"([2, [{"createdAt": ["Date"]}]])");
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->meta);
  EXPECT_EQ(e->meta->v, 1u);
  EXPECT_TRUE(e->meta->values.contains("createdAt"));

  // A repeated key inside the document keeps the later value at the first place.
  auto f = Envelope::from_json(R"({"json": {"a": 1, "b": 2, "a": 3}})");
  ASSERT_TRUE(f);
  EXPECT_EQ(json::to_compact(f->json), R"({"a":3,"b":2})");
}

TEST(Envelope, PrettyLayoutMatchesGolden) {
  auto doc = json::parse(read_data("envelope_document.json"));
  ASSERT_TRUE(doc) << doc.error().to_string();
  Envelope env;
  env.json = *doc;
  env.meta = Meta{};
  env.meta->values.push_back("createdAt", date_mark());
  env.meta->values.push_back("updatedAt", date_mark());
  std::string text = Envelope::to_pretty_json(env);
  EXPECT_EQ(text, read_data("envelope_golden.json"));

  auto back = Envelope::from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, env);
}

}  // namespace
}  // namespace cw::project
