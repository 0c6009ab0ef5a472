// The recent strip's cards: a project card (picture, title, age and trash
// button; the user's templates use it too) and the row of recent projects,
// with the rules they draw by (the age text, the picture's crop).
//
// Threads: UI thread only. Nothing is kept between frames.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "cw/ui/scroll.hpp"
#include "cw/ui/ui.hpp"
#include "start/start_screen.hpp"
#include "start/thumbnails.hpp"

namespace cw::studio {

inline constexpr float kCardHeight = 150;
inline constexpr float kThumbAreaHeight = 110;

// "{n} min ago", "{n} h ago" or "{n} d ago" for a file written at `then`;
// a time after `now` gives "0 min ago".
std::string relative_age(std::filesystem::file_time_type then, std::filesystem::file_time_type now);

// The card's title: the folder's file name without its extension, invalid
// UTF-8 replaced; "" for a path without a file name.
std::string card_title(const std::filesystem::path& folder);

// Where a w x h picture goes in the thumbnail area `t`: the rectangle it is
// drawn over and the part of the texture shown there (u and v, 0 … 1).
// Wide pictures fill `t` cropped about their centre; portraits (w / h < 0.9)
// are drawn whole at full height, centred.
struct CardPicture {
  ui::Rect rect;
  ui::Rect uv;
};
CardPicture card_picture(const ui::Rect& t, float w, float h);

struct CardResponse {
  ui::Response response;
  bool trash_clicked = false;
};
// A 176 x 150 card for `folder` at the next place in `ui`; `texture` is its
// picture (with its pixel size), `loading` whether a new one is being written.
CardResponse project_card(ui::Ui& ui, const std::filesystem::path& folder,
                          std::optional<SizedTexture> texture, bool loading);

// The recent projects left to right; scrolls card `scroll_to` to the start.
// The trash button writes TrashRecent, a click on the card OpenRecent.
void recent_card_row(ui::Ui& ui, ui::ScrollView& view, std::span<const std::filesystem::path> folders,
                     const ThumbnailCache* cache, std::optional<std::size_t> scroll_to,
                     std::optional<StartAction>& action);

// Whether any of `card` shows inside `clip`; cards out of view are not drawn.
bool visible_in(const ui::Rect& card, const ui::Rect& clip);

// The card's highlight: 4 points larger, white (dark palette) or black at alpha 14.
void card_highlight(const ui::Painter& painter, const ui::Rect& card);

}  // namespace cw::studio
