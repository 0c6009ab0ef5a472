/*
 * Input helpers edit only `input_`; nothing reaches the toolkit until `frame` hands that state to
 * the context and copies the painted shapes and draw data into a FrameRecord. `next_frame` adds
 * the clock step, and `click`, `double_click`, `drag` and `tap` are sequences of such frames.
 * `last_press_` carries press places and times from one gesture to the next, so that a later click
 * can keep clear of the double-click time.
 */
#include "cw/ui/harness.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cw/ui/palette.hpp"

namespace cw::ui::testing {

TextureId RecordingTextures::create(std::string_view name, int width, int height,
                                    std::span<const std::uint8_t> rgba, TextureOptions) {
  TextureRecord r;
  // Records are never erased, so ids run 1, 2, 3 and are not reused; 0 is never given out.
  r.id = records_.size() + 1;
  r.name = name;
  r.width = width;
  r.height = height;
  r.rgba.assign(rgba.begin(), rgba.end());
  records_.push_back(std::move(r));
  return records_.back().id;
}

// Only marks the record, so a test can still read a freed texture's pixels; an unknown id changes
// nothing.
void RecordingTextures::free(TextureId id) {
  for (auto& r : records_)
    if (r.id == id) r.freed = true;
}

// A freed or unknown id gives false, which tells the caller to make a new texture.
bool RecordingTextures::update(TextureId id, int width, int height, std::span<const std::uint8_t> rgba) {
  for (auto& r : records_)
    if (r.id == id && !r.freed) {
      r.width = width;
      r.height = height;
      r.rgba.assign(rgba.begin(), rgba.end());
      ++r.updates;
      return true;
    }
  return false;
}

std::size_t RecordingTextures::live() const {
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(), [](const auto& r) { return !r.freed; }));
}

std::vector<const Shape*> FrameRecord::texts() const {
  return of_kind(ShapeKind::Text);
}

// The first exact match in painting order, or null. The pointer leads into `shapes`, so the record
// must outlive it.
const Shape* FrameRecord::text(std::string_view s) const {
  for (const auto& sh : shapes)
    if (sh.kind == ShapeKind::Text && sh.text == s) return &sh;
  return nullptr;
}

std::vector<const Shape*> FrameRecord::of_kind(ShapeKind k) const {
  std::vector<const Shape*> out;
  for (const auto& sh : shapes)
    if (sh.kind == k) out.push_back(&sh);
  return out;
}

// Floats are compared exactly and corners in order: the same triangle begun at another corner is
// unequal.
bool Triangle::operator==(const Triangle& o) const {
  auto same = [](const DrawVertex& a, const DrawVertex& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y &&
           a.color == b.color;
  };
  return clip.min.x == o.clip.min.x && clip.min.y == o.clip.min.y && clip.max.x == o.clip.max.x &&
         clip.max.y == o.clip.max.y && texture == o.texture && same(v[0], o.v[0]) && same(v[1], o.v[1]) &&
         same(v[2], o.v[2]);
}

std::vector<Triangle> FrameRecord::triangles() const {
  std::vector<Triangle> out;
  for (const DrawListRecord& list : draw_lists) {
    // `at` runs on across commands because they share the list's index buffer: commands of 6 and 3
    // elements start triangles at 0, 3 and 6. A command without elements adds none.
    std::size_t at = 0;
    for (const DrawCommand& c : list.commands)
      for (std::uint32_t i = 0; i + 2 < c.element_count; i += 3, at += 3)
        out.push_back({c.clip,
                       c.texture,
                       {list.vertices[list.indices[at]], list.vertices[list.indices[at + 1]],
                        list.vertices[list.indices[at + 2]]}});
  }
  return out;
}

Harness::Harness(Vec2 screen, bool reset_palette) {
  // Texts are set in Hack alone: tests do not depend on which fallback fonts
  // a machine has.
  FontFiles fonts = default_font_files();
  fonts.fallbacks.clear();
  if (fonts.proportional.empty()) {
    std::fprintf(stderr, "the Hack font is not installed (scripts/setup installs fonts-hack)\n");
    std::abort();
  }
  ctx_ = std::make_unique<Context>(std::move(fonts));
  // The context keeps pointers to members and callbacks holding `this`; a Harness can be neither
  // copied nor moved, so they stay valid for its lifetime.
  ctx_->set_texture_manager(&textures_);
  ctx_->set_shape_log(&log_);
  ctx_->set_link_opener([this](std::string_view url) { links_.emplace_back(url); });
  ctx_->set_clipboard_source([this] { return clipboard_; });
  if (reset_palette) reset_palette_slots();
  apply_palette(*ctx_);
  input_.screen_size = screen;
  input_.time = 1;
}

Harness::~Harness() = default;

// The range is tested before the cast: in a 16-bit ImWchar, U+1F600 would turn into U+F600 and
// find the wrong glyph.
bool Harness::has_glyph(char32_t c) {
  ctx_->make_current();
  const ImFont* body = ImGui::GetIO().FontDefault;
  return c <= 0xFFFF && body != nullptr && body->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

FrameRecord Harness::frame(const std::function<void(Ui&)>& draw) {
  log_.shapes.clear();
  FrameRecord rec;
  ImGuiContext* outer = ImGui::GetCurrentContext();
  ctx_->make_current();
  rec.output = ctx_->run_frame(input_, draw);
  // Taken over after the run, so a paste within the same frame still reads the earlier text.
  if (!rec.output.copied.empty()) clipboard_ = rec.output.copied.back();
  // Characters and wheel last one frame; pointer, buttons, keys and modifiers hold until changed.
  input_.characters.clear();
  input_.wheel = 0;
  input_.wheel_x = 0;
  rec.shapes = std::move(log_.shapes);
  log_.shapes.clear();
  // The draw data belongs to the context and is rebuilt by its next frame, hence the full copy.
  auto* data = static_cast<ImDrawData*>(ctx_->draw_data());
  if (data != nullptr) {
    for (int i = 0; i < data->CmdListsCount; ++i) {
      const ImDrawList* l = data->CmdLists[i];
      DrawListRecord d;
      for (const ImDrawVert& v : l->VtxBuffer)
        d.vertices.push_back({{v.pos.x, v.pos.y}, {v.uv.x, v.uv.y}, v.col});
      for (ImDrawIdx idx : l->IdxBuffer) d.indices.push_back(idx);
      // ClipRect holds two corners (x, y and z, w), not a corner and a size.
      for (const ImDrawCmd& c : l->CmdBuffer)
        d.commands.push_back({c.ElemCount, reinterpret_cast<std::uintptr_t>(c.TextureId),
                              c.UserCallback != nullptr,
                              Rect{{c.ClipRect.x, c.ClipRect.y}, {c.ClipRect.z, c.ClipRect.w}}});
      rec.draw_lists.push_back(std::move(d));
    }
  }
  if (outer != nullptr) ImGui::SetCurrentContext(outer);
  return rec;
}

FrameRecord Harness::next_frame(const std::function<void(Ui&)>& draw) {
  advance(kFrameSeconds);
  return frame(draw);
}

std::pair<FrameRecord, FrameRecord> Harness::press_release(const std::function<void(Ui&)>& draw, int button) {
  const auto b = static_cast<std::size_t>(button);
  press(button);
  // `next_frame` moves the clock before it runs, so the press happens one frame's time from now.
  last_press_[b] = Press{input_.pointer.value_or(Vec2{}), input_.time + kFrameSeconds};
  FrameRecord down = next_frame(draw);
  release(button);
  return {std::move(down), next_frame(draw)};
}

void Harness::set_mods(Mods m) {
  input_.ctrl = m.ctrl;
  input_.shift = m.shift;
  input_.alt = m.alt;
}

FrameRecord Harness::click(Vec2 at, const std::function<void(Ui&)>& draw, int button) {
  const auto b = static_cast<std::size_t>(button);
  move_to(at);
  next_frame(draw);
  // A person's separate clicks at one place are further apart than a
  // double-click.
  if (const auto& last = last_press_[b];
      last && std::abs(last->at.x - at.x) < 8 && std::abs(last->at.y - at.y) < 8) {
    // With a press at T and its release a frame later, the resting frame falls at T + 2/60 and the
    // next press would fall at T + 0.05; the wait is then 0.30 s, which puts it at T + 0.35.
    const double wait = last->time + kClickPauseSeconds - (input_.time + kFrameSeconds);
    if (wait > 0) {
      advance(wait);
      frame(draw);
    }
  }
  return press_release(draw, button).second;
}

FrameRecord Harness::double_click(Vec2 at, const std::function<void(Ui&)>& draw) {
  click(at, draw);
  // The first release is 1/60 s after its press and `press_release` adds another 1/60, so both
  // come off the gap to leave the presses 0.12 s apart.
  advance(kDoubleClickGapSeconds - 2 * kFrameSeconds);
  frame(draw);
  auto [down, up] = press_release(draw, 0);
  return std::move(down);
}

FrameRecord Harness::drag(Vec2 from, Vec2 to, int steps, const std::function<void(Ui&)>& draw) {
  move_to(from);
  next_frame(draw);
  press();
  last_press_[0] = Press{from, input_.time + kFrameSeconds};
  next_frame(draw);
  for (int i = 1; i <= steps; ++i) {
    // Four steps give 0.25, 0.5, 0.75 and 1; with zero steps the loop is skipped and the release
    // comes at `from`.
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    move_to(from + (to - from) * t);
    next_frame(draw);
  }
  release();
  return next_frame(draw);
}

FrameRecord Harness::tap(Key k, const std::function<void(Ui&)>& draw, Mods mods) {
  const bool any = mods.ctrl || mods.shift || mods.alt;
  if (any) {
    set_mods(mods);
    next_frame(draw);
  }
  key(k, true);
  FrameRecord r = next_frame(draw);
  key(k, false);
  next_frame(draw);
  if (any) {
    // Clears all three modifiers, also those a test set before; a tap without `mods` leaves them
    // alone.
    set_mods({});
    next_frame(draw);
  }
  return r;
}

}  // namespace cw::ui::testing
