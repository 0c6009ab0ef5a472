// The per-frame paths (time mapping, springs, zoom and cursor motion) run
// for every drawn frame and pointer event and must not allocate. The global
// allocation functions of this test program count the calls made on the
// calling thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "cw/engine/motion.hpp"
#include "cw/engine/timeline.hpp"
#include "scene_builders.hpp"

namespace {
thread_local std::size_t allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
// The nothrow forms (std::stable_sort's buffer) must come from the same
// malloc as the deletes below, also where a sanitizer supplies its own.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// These are the replaced allocation functions themselves, so malloc and free
// are the matching pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace cw::engine {
namespace {

TEST(NoAllocation, MappingTimesAndAnimating) {
  std::vector<project::Slice> slices;
  for (int i = 0; i < 2000; ++i) slices.push_back(testing::recording("s", i * 1000.0, i * 1000.0 + 700, 0.5));
  slices.push_back(testing::card("c", 5000, 1000));
  Timeline timeline(slices);

  InputLog log;
  for (int i = 0; i < 1000; ++i) log.moves.push_back({i * 1.0, i * 0.5, 0, i * 10.0});
  log.clicks = {{500, 10, 10, true, false}, {700, 10, 10, false, false}};
  ZoomTrack zooms;
  zooms.screen = {0, 0, 1920, 1080};
  zooms.drawn_width = 1920;
  zooms.drawn_height = 1080;
  ZoomEntry z;
  z.level = 2;
  z.start_ms = 100;
  z.end_ms = 5000;
  z.camera_path = sample_camera_path(log, 100, 5000, zooms.screen, {0.5, 0.5});
  zooms.zooms = {z};
  CursorMotion cursor;

  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> time(-100, 2'100'000);
  double sum = 0;
  std::size_t before = allocations;
  for (int i = 0; i < 10'000; ++i) {
    double t = time(random);
    sum += timeline.to_source(t).value_or(0) + timeline.to_timeline(t).value_or(0);
    sum += timeline_to_source(timeline.segments(), t).value_or(0);
    sum += source_to_timeline(timeline.segments(), t).value_or(0);
    sum += static_cast<double>(timeline.segment_at(t).value_or(0));
  }
  for (double t = 0; t < 6000; t += 16) {
    sum += animate_zoom(zooms, t, {0.5, 0.5}, 16).x;
    sum += animate_cursor(cursor, log, t, 16, 1, 0, CursorTilt::with_speed)->x;
  }
  EXPECT_EQ(allocations - before, 0u);
  EXPECT_TRUE(std::isfinite(sum));
  // The count is live: building a timeline allocates.
  before = allocations;
  Timeline again(slices);
  EXPECT_GT(allocations - before, 0u);
}

}  // namespace
}  // namespace cw::engine
