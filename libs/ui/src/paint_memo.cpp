// The paint memo: a block's vertices, indices, shapes, sensed rectangles
// and the places of its texts, kept at the end of a frame that painted it
// idle and added again while nothing it depends on has changed.
#include "cw/ui/paint_memo.hpp"

#include <cstring>
#include <utility>
#include <vector>

#include "context_impl.hpp"
#include "cw/ui/painter.hpp"
#include "toolkit.hpp"

namespace cw::ui {

struct PaintMemo::Kept {
  // The block as kept.
  bool valid = false;
  std::uint64_t key = 0;
  std::uint64_t epoch = 0;
  float pixels_per_point = 0;
  ImDrawListFlags flags = 0;
  float fringe = 0;
  ImVec4 clip;
  ImTextureID texture{};
  bool logged = false;  // a shape log was attached
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;  // counted from the block's first vertex
  // The indices in order, each run under one clip.
  struct Run {
    ImVec4 clip;
    std::size_t indices = 0;
  };
  std::vector<Run> runs;
  std::vector<Shape> shapes;
  struct Sensed {
    Rect rect;
    Id id;
  };
  std::vector<Sensed> sensed;
  std::vector<Rect> texts;  // where its texts show, for the hover texts' places
  bool replayed = false;

  // The block being painted, between begin() and end().
  bool painting = false;
  bool idle = true;
  std::uint64_t painting_key = 0;
  ImDrawList* list = nullptr;
  int commands = 0, first_vertex = 0, first_index = 0;
  unsigned int command_offset = 0, command_elements = 0;  // the last command's
  unsigned int vertex_index = 0;
  ImVec4 painting_clip;
  ImTextureID painting_texture{};
  std::size_t first_shape = 0;
  std::size_t first_text = 0;
  std::uint64_t pending = 0;  // the atlas's count at the start
  std::vector<Sensed> painting_sensed;
};

PaintMemo::PaintMemo() : kept_(std::make_unique<Kept>()) {}
PaintMemo::~PaintMemo() = default;
PaintMemo::PaintMemo(PaintMemo&&) noexcept = default;
PaintMemo& PaintMemo::operator=(PaintMemo&&) noexcept = default;
PaintMemo::PaintMemo(const PaintMemo& /*other*/) : kept_(std::make_unique<Kept>()) {}
PaintMemo& PaintMemo::operator=(const PaintMemo& other) {
  if (this != &other) kept_ = std::make_unique<Kept>();
  return *this;
}

void PaintMemo::clear() {
  if (kept_) kept_->valid = false;
}

bool PaintMemo::replayed() const {
  return kept_ && kept_->replayed;
}

namespace {

bool same_clip(const ImVec4& a, const ImVec4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The kept indices numbered from `base`, many at a time.
[[gnu::noinline]] void add_indices(const ImDrawIdx* __restrict from, std::size_t n, ImDrawIdx* __restrict to,
                                   ImDrawIdx base) {
  for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<ImDrawIdx>(from[i] + base);
}

}  // namespace

bool PaintMemo::replay(Ui& ui, std::uint64_t key) {
  if (!kept_) kept_ = std::make_unique<Kept>();
  Kept& k = *kept_;
  k.replayed = false;
  if (!k.valid || k.key != key) return false;
  Context& ctx = ui.ctx();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ShapeLog* log = ctx.shape_log();
  if (k.epoch != ctx.impl().atlas_epoch || k.pixels_per_point != ctx.pixels_per_point() ||
      k.flags != list->Flags || k.fringe != list->_FringeScale ||
      !same_clip(k.clip, list->_CmdHeader.ClipRect) || k.texture != list->_CmdHeader.TextureId ||
      k.logged != (log != nullptr))
    return false;
  for (const Kept::Sensed& s : k.sensed)
    if (!pointer_idle(ui, s.rect, s.id)) return false;
  if (!k.vertices.empty()) {
    // The vertices first; the reservation may start a command at a new
    // offset, and the indices count from where it leaves them.
    const int vertices = static_cast<int>(k.vertices.size());
    list->PrimReserve(0, vertices);
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    std::memcpy(list->_VtxWritePtr, k.vertices.data(), k.vertices.size() * sizeof(ImDrawVert));
    list->_VtxWritePtr += vertices;
    list->_VtxCurrentIdx += static_cast<unsigned int>(vertices);
    // Then each run of indices under its clip, as the block cut them.
    std::size_t at = 0;
    for (const Kept::Run& run : k.runs) {
      const bool cut = !same_clip(run.clip, list->_CmdHeader.ClipRect);
      if (cut) list->PushClipRect({run.clip.x, run.clip.y}, {run.clip.z, run.clip.w}, false);
      list->PrimReserve(static_cast<int>(run.indices), 0);
      add_indices(k.indices.data() + at, run.indices, list->_IdxWritePtr, base);
      list->_IdxWritePtr += run.indices;
      at += run.indices;
      if (cut) list->PopClipRect();
    }
  }
  if (log != nullptr) log->shapes.insert(log->shapes.end(), k.shapes.begin(), k.shapes.end());
  std::vector<Rect>& texts = ctx.impl().texts;
  texts.insert(texts.end(), k.texts.begin(), k.texts.end());
  k.replayed = true;
  return true;
}

void PaintMemo::begin(Ui& ui, std::uint64_t key) {
  if (!kept_) kept_ = std::make_unique<Kept>();
  Kept& k = *kept_;
  Context& ctx = ui.ctx();
  ImDrawList* list = ImGui::GetWindowDrawList();
  k.valid = false;
  k.painting = true;
  k.idle = true;
  k.painting_key = key;
  k.list = list;
  k.commands = list->CmdBuffer.Size;
  if (k.commands > 0) {
    k.command_offset = list->CmdBuffer.back().IdxOffset;
    k.command_elements = list->CmdBuffer.back().ElemCount;
  }
  k.first_vertex = list->VtxBuffer.Size;
  k.first_index = list->IdxBuffer.Size;
  k.vertex_index = list->_VtxCurrentIdx;
  k.painting_clip = list->_CmdHeader.ClipRect;
  k.painting_texture = list->_CmdHeader.TextureId;
  ShapeLog* log = ctx.shape_log();
  k.first_shape = log != nullptr ? log->shapes.size() : 0;
  k.pending = ctx.impl().atlas_changes.pending;
  k.first_text = ctx.impl().texts.size();
  k.painting_sensed.clear();
}

PointerResponse PaintMemo::sense(Ui& ui, const Rect& rect, Id id) {
  if (kept_ && kept_->painting) {
    Kept& k = *kept_;
    k.painting_sensed.push_back({rect, id});
    if (k.idle && !pointer_idle(ui, rect, id)) k.idle = false;
  }
  return sense_pointer(ui, rect, id);
}

void PaintMemo::end(Ui& ui) {
  if (!kept_ || !kept_->painting) return;
  Kept& k = *kept_;
  k.painting = false;
  k.valid = false;
  Context& ctx = ui.ctx();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ShapeLog* log = ctx.shape_log();
  const int vertices = list->VtxBuffer.Size - k.first_vertex;
  const int indices = list->IdxBuffer.Size - k.first_index;
  // The block's indices from the command it began in to the last, one
  // texture throughout, its vertices numbered on from where it began (no
  // new vertex offset), and the clip it began with in force again.
  if (!k.idle || list != k.list || k.commands <= 0 || list->CmdBuffer.Size < k.commands || vertices < 0 ||
      indices < 0 || ctx.impl().atlas_changes.pending != k.pending ||
      list->_VtxCurrentIdx != k.vertex_index + static_cast<unsigned int>(vertices) ||
      !same_clip(k.painting_clip, list->_CmdHeader.ClipRect) ||
      k.painting_texture != list->_CmdHeader.TextureId)
    return;
  if (log != nullptr && log->shapes.size() < k.first_shape) return;
  const std::vector<Rect>& texts = ctx.impl().texts;
  if (texts.size() < k.first_text) return;
  std::vector<Kept::Run> runs;
  unsigned int counted = 0;
  for (int c = k.commands - 1; c < list->CmdBuffer.Size; ++c) {
    const ImDrawCmd& cmd = list->CmdBuffer[c];
    if (cmd.UserCallback != nullptr || cmd.TextureId != k.painting_texture ||
        cmd.VtxOffset != list->CmdBuffer[k.commands - 1].VtxOffset)
      return;
    // The first command holds the block's indices after those it had.
    const unsigned int from = c == k.commands - 1 ? k.command_elements : 0;
    if (c == k.commands - 1 && cmd.IdxOffset != k.command_offset) return;
    if (c > k.commands - 1 && cmd.IdxOffset != static_cast<unsigned int>(k.first_index) + counted) return;
    if (cmd.ElemCount < from) return;
    const unsigned int n = cmd.ElemCount - from;
    if (n == 0) continue;
    if (!runs.empty() && same_clip(runs.back().clip, cmd.ClipRect))
      runs.back().indices += n;
    else
      runs.push_back({cmd.ClipRect, n});
    counted += n;
  }
  if (counted != static_cast<unsigned int>(indices)) return;
  k.key = k.painting_key;
  k.clip = k.painting_clip;
  k.texture = k.painting_texture;
  k.epoch = ctx.impl().atlas_epoch;
  k.pixels_per_point = ctx.pixels_per_point();
  k.flags = list->Flags;
  k.fringe = list->_FringeScale;
  k.logged = log != nullptr;
  k.runs = std::move(runs);
  k.vertices.assign(list->VtxBuffer.Data + k.first_vertex, list->VtxBuffer.Data + list->VtxBuffer.Size);
  k.indices.resize(static_cast<std::size_t>(indices));
  for (int i = 0; i < indices; ++i)
    k.indices[static_cast<std::size_t>(i)] =
        static_cast<ImDrawIdx>(list->IdxBuffer.Data[k.first_index + i] - k.vertex_index);
  k.shapes.clear();
  if (log != nullptr)
    k.shapes.assign(log->shapes.begin() + static_cast<std::ptrdiff_t>(k.first_shape), log->shapes.end());
  k.sensed.swap(k.painting_sensed);
  k.texts.assign(texts.begin() + static_cast<std::ptrdiff_t>(k.first_text), texts.end());
  k.valid = true;
}

}  // namespace cw::ui
