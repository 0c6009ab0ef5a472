// The package that the crash test's child saves over and over: generation
// n is a whole, recognisable state, so that what a killed save leaves on the
// disk can be told apart exactly.
#pragma once

#include <cstdint>
#include <string>

#include "cw/project/store.hpp"

namespace cw::project::crash_testing {

inline constexpr int slice_count = 5000;
inline constexpr int data_entries = 20;

inline std::string entry_key(int j) {
  return "entry-" + std::to_string(j);
}

// Generation n of the project: about 2 MB of project.json.
inline Project generation(std::int64_t n) {
  Project p;
  p.version = "4.0.0";
  p.id = "crash-test";
  p.name = "generation " + std::to_string(n);
  p.created_at = UtcTime{1714557600, 0};
  p.updated_at = UtcTime{1714557600 + n, 0};
  Scene scene;
  scene.type = "recording";
  scene.id = "scene-1";
  scene.name = "Recording 1";
  for (int i = 0; i < slice_count; ++i) {
    Slice slice;
    slice.id = "slice-" + std::to_string(i);
    slice.source_start_ms = static_cast<double>(i * 1000 + n);
    slice.source_end_ms = slice.source_start_ms + 500.5;
    scene.slices.push_back(slice);
  }
  p.scenes.push_back(scene);
  for (int j = 0; j < data_entries; ++j) {
    json::Array values;
    for (int k = 0; k < 200; ++k) values.emplace_back(static_cast<std::uint64_t>(n * 1000 + k));
    p.data.push_back(entry_key(j), json::Value(std::move(values)));
  }
  return p;
}

// The generation a data entry was written by.
inline std::int64_t entry_generation(const json::Value& v) {
  if (!v.is_array() || v.as_array().empty() || !v.as_array()[0].is_integer()) return -1;
  return static_cast<std::int64_t>(v.as_array()[0].as_uint() / 1000);
}

}  // namespace cw::project::crash_testing
