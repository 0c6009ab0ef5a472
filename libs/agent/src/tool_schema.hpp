// Small builders of the catalogue's schemas. Each writes its keys in the
// order the model is shown them: "type" first, then "description", "enum"
// or the nested "properties" and "required".
#pragma once

#include <initializer_list>
#include <string_view>

#include "cw/core/json.hpp"

namespace cw::agent::schema {

// {"type": type} and {"type": type, "description": description}.
json::Value of_type(std::string_view type);
json::Value of_type(std::string_view type, std::string_view description);
// A type that may also be null, or update_clip's boolean-or-number: {"type": [first, second]}.
json::Value of_types(std::string_view first, std::string_view second);

// {"type": "string", "enum": values}.
json::Value choice(json::Array values);
json::Array texts(std::initializer_list<std::string_view> values);

// {"type": "array", "items": items}; bounds on the count go after it.
json::Value array_of(json::Value items);

// An object of numbers, all required, with a description: a point or a
// rectangle on the video or the recorded screen.
json::Value numbers_object(std::string_view description, std::initializer_list<std::string_view> keys);

// {"type": "object", "properties": ..., "required": ...}, "required" left
// out when nothing is.
json::Value object(json::Object properties, std::initializer_list<std::string_view> required = {});

// {"name", "description", "input_schema"}.
json::Value tool(std::string_view name, std::string_view description, json::Value input_schema);

}  // namespace cw::agent::schema
