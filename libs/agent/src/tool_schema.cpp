/*
 * Builds the JSON schema values that describe a tool and its arguments. The builders nest: leaf
 * types go into a property list, an object wrapper takes that list, and the tool entry takes the
 * wrapper as its input schema. Keys are appended in the order they should appear, so the order of
 * the push_back calls is part of the result.
 */
#include "tool_schema.hpp"

#include <string>
#include <utility>

namespace cw::agent::schema {

json::Value of_type(std::string_view type) {
  json::Object o;
  o.push_back("type", type);
  return o;
}

json::Value of_type(std::string_view type, std::string_view description) {
  json::Object o;
  o.reserve(2);
  o.push_back("type", type);
  o.push_back("description", description);
  return o;
}

// Both names go into one "type" array, so a value of either type matches: "string" and "null" give
// {"type": ["string", "null"]}.
json::Value of_types(std::string_view first, std::string_view second) {
  json::Object o;
  o.push_back("type", json::Array{first, second});
  return o;
}

namespace {

// {"type": type, key: value}, with room for a bound or two after it.
json::Value typed_with(std::string_view type, std::string_view key, json::Value value) {
  json::Object o;
  o.reserve(4);
  o.push_back("type", type);
  o.push_back(std::string(key), std::move(value));
  return o;
}

}  // namespace

json::Value choice(json::Array values) {
  return typed_with("string", "enum", std::move(values));
}

json::Array texts(std::initializer_list<std::string_view> values) {
  json::Array a;
  a.reserve(values.size());
  for (std::string_view v : values) a.emplace_back(v);
  return a;
}

json::Value array_of(json::Value items) {
  return typed_with("array", "items", std::move(items));
}

json::Value numbers_object(std::string_view description, std::initializer_list<std::string_view> keys) {
  json::Object properties;
  properties.reserve(keys.size());
  // The same key list feeds "properties" and "required", so the two cannot drift apart. Keys x and
  // y give two number properties and "required": ["x", "y"].
  for (std::string_view key : keys) properties.push_back(std::string(key), of_type("number"));
  json::Object o;
  o.reserve(4);
  o.push_back("type", "object");
  o.push_back("description", description);
  o.push_back("properties", std::move(properties));
  o.push_back("required", texts(keys));
  return o;
}

json::Value object(json::Object properties, std::initializer_list<std::string_view> required) {
  json::Object o;
  o.reserve(3);
  o.push_back("type", "object");
  o.push_back("properties", std::move(properties));
  if (required.size() > 0) o.push_back("required", texts(required));
  return o;
}

json::Value tool(std::string_view name, std::string_view description, json::Value input_schema) {
  json::Object o;
  o.reserve(3);
  o.push_back("name", name);
  o.push_back("description", description);
  o.push_back("input_schema", std::move(input_schema));
  return o;
}

}  // namespace cw::agent::schema
