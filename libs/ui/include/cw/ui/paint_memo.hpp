// A block of painting kept from one frame for the next ones that would
// paint it the same: a long lane of boxes is built once and then copied
// into the draw list while nothing it shows has changed.
//
// The memo keeps what the block added to the draw list (and to the shape
// log when one is attached) and the rectangles it sensed. A later frame
// adds the kept vertices in its place when the caller's key is the same,
// the draw list cuts and textures as it did, the font atlas has not
// started its sheets again, and none of those rectangles could answer the
// pointer (see pointer_idle): the block's sensing would have found nothing
// and changed nothing, so it is skipped with the painting.
//
// A block is kept only when every one of its rectangles was idle, it drew
// in one texture with no callback (its clips are kept), and no text row or
// icon in it was drawn without its sprite while drawing it again would
// make one. A rounded shape waiting for its sprite is kept as drawn: the
// sheet taking it (or starting again) starts every memo afresh.
//
// Threads: the UI thread, as its Ui.
#pragma once

#include <cstdint>
#include <memory>

#include "cw/ui/layout.hpp"
#include "cw/ui/pointer.hpp"

namespace cw::ui {

class PaintMemo {
 public:
  PaintMemo();
  ~PaintMemo();
  PaintMemo(PaintMemo&&) noexcept;
  PaintMemo& operator=(PaintMemo&&) noexcept;
  // A copy starts empty: the kept block belongs to the frames that built it.
  PaintMemo(const PaintMemo&);
  PaintMemo& operator=(const PaintMemo&);

  // Adds the kept block for `key` and returns true; false when the caller
  // is to paint (and sense) it, between begin() and end().
  bool replay(Ui& ui, std::uint64_t key);
  // Around the block's painting: each of its rectangles is sensed through
  // sense(), which answers as sense_pointer does.
  void begin(Ui& ui, std::uint64_t key);
  PointerResponse sense(Ui& ui, const Rect& rect, Id id);
  void end(Ui& ui);
  // Forgets the kept block.
  void clear();

  // Whether the last replay() added the block (for tests).
  [[nodiscard]] bool replayed() const;

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

// Whether sense_pointer(ui, rect, id) would answer nothing but the
// pointer's position this frame and leave no trace with the toolkit: the
// pointer is not over the rectangle and its id holds no press, drag or
// focus.
bool pointer_idle(const Ui& ui, const Rect& rect, Id id);

}  // namespace cw::ui
