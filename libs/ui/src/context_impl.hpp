// The context's toolkit side: the ImGui context, the font atlas and what the
// frame keeps between widgets. Shared by the facade's sources.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/ui/context.hpp"
#include "icon_sprites.hpp"
#include "shape_sprites.hpp"
#include "text_rows.hpp"
#include "toolkit.hpp"

namespace cw::ui {

inline constexpr std::array<float, 7> kProportionalSizes{11.5f, 12, 13, 14, 15, 16, 18};
// The faces are baked at the sizes above and at the first others the
// widgets ask for (to half a point), up to this many sizes in all: text at
// its face's own size is sharper than a scaled face, and can be drawn
// from a row sprite.
inline constexpr std::size_t kMaxFaceSizes = 16;
inline constexpr float kMonospaceSize = 13;

struct Anim {
  float value = 0;
  double last_time = 0;
};

struct GlyphCoverage;  // fonts.cpp

// A font file's bytes, mapped read-only for the context's life.
struct MappedFont {
  std::string path;
  const unsigned char* bytes = nullptr;  // null when the file does not open
  std::size_t size = 0;
  MappedFont() = default;
  MappedFont(const MappedFont&) = delete;
  MappedFont& operator=(const MappedFont&) = delete;
  ~MappedFont();
};

struct Context::Impl {
  ImGuiContext* imgui = nullptr;
  FontFiles files;
  bool default_files = false;             // files: default_font_files(), asked at the first build
  std::function<FontFiles()> lazy_files;  // asked once a fallback is first needed
  std::vector<std::unique_ptr<MappedFont>> file_data;  // mapped once
  std::shared_ptr<GlyphCoverage> coverage;             // which face maps which character
  std::deque<std::vector<ImWchar>> face_ranges;        // the last build's ranges per merged face
  std::vector<float> sizes{kProportionalSizes.begin(), kProportionalSizes.end()};  // the faces' sizes
  std::array<ImFont*, kMaxFaceSizes> proportional{};
  ImFont* monospace = nullptr;
  std::array<ImFont*, kMaxFaceSizes> strong{};  // null until a strong text asks
  std::array<bool, kMaxFaceSizes> strong_wanted{};
  std::array<bool, kMaxFaceSizes> wanted{};  // the body size is always baked
  bool monospace_wanted = false;
  ImVector<ImWchar> ranges;
  std::set<ImWchar> extra;  // characters added beyond the base ranges
  std::set<ImWchar> noted;  // characters asked for already (found or not)
  bool pending = false;
  bool fonts_changed = true;
  ImGuiID focus_at_start = 0;
  double last_time = -1;
  std::vector<ImGuiID> modals_shown;  // this frame's
  bool modal_at_start = false;        // a modal was open when the frame began
  // The popups that the last press outside them closed (popups.cpp): the
  // anchor the press lands on must not open its popup again on the release.
  std::vector<ImGuiID> closed_by_press;
  // The submenu that Escape closed (popup.cpp): the pointer's rest on its
  // row does not open it again until the pointer leaves the row.
  ImGuiID closed_by_escape = 0;
  std::unordered_map<Id, Anim> anims;
  // The clickable rectangles sensed (as far as they show): this frame's so
  // far and the last frame's whole list. A hover text is placed off them.
  std::vector<Rect> controls;
  std::vector<Rect> controls_before;
  // The texts painted (as far as they show), this frame's and the last
  // frame's, outside hover texts: a hover text is placed off them too.
  std::vector<Rect> texts;
  std::vector<Rect> texts_before;
  bool in_frame = false;
  std::string clipboard;  // the last paste the toolkit asked for, kept while it reads it
  // The id of the pointer drag under way: every sensed rectangle asks.
  std::optional<Id> pointer_drag;
  // Sheets of the font atlas, and what they drew on it since the last upload.
  AtlasChanges atlas_changes;
  ShapeSprites sprites;
  TextRows text_rows{atlas_changes};
  IconSprites icon_sprites{atlas_changes};
  // Grows whenever a sheet may have moved what it held (an atlas build, a
  // sheet started again or baked at the frame's start): vertices kept from
  // before may point at other texels (paint memos, paint_memo.cpp).
  std::uint64_t atlas_epoch = 0;

  // Fonts (fonts.cpp).
  const MappedFont* data_of(const std::string& path);
  std::vector<FontSource> family(const FontSource& main, bool lead) const;
  void build_fonts();
  void build_fonts_now();  // with the context current, the default font set
  void want(bool& flag);
  ImFont* font(float size, FontKind kind);
  // The face for `size` and `kind`, marked for the next build when it is
  // not baked (a stand-in meanwhile; null before the first build).
  ImFont* face_for(float size, FontKind kind);
  void note_missing(ImFont* f, std::string_view text);
};

// Closes the modals that this frame did not show (modal.cpp).
void close_unshown_modals(Context::Impl& impl);

// Before the toolkit's frame: a press outside the open popups closes them
// at once, so that the press also reaches what lies under it (the toolkit
// alone would spend the whole click on closing them). Popup.cpp.
void close_popups_under_press(Context::Impl& impl, const FrameInput& input,
                              const std::array<bool, 3>& buttons_before);
// Before the toolkit's frame, on a press of Escape: closes the top-most
// popup above the top-most modal (a submenu before the menu it opens
// from), as the last frame showed it. Whether it closed one: the press is
// then the popup's alone. Popup.cpp.
bool close_popup_on_escape(Context::Impl& impl);
// Whether submenu `id` stays shut though the pointer rests on its row
// (`row_hovered`): Escape closed it and the pointer has not left the row
// since. Forgets it once the pointer has.
bool held_shut_by_escape(Context::Impl& impl, ImGuiID id, bool row_hovered);
// Whether the last press closed popup `id`; forgets it.
bool take_closed_by_press(Context::Impl& impl, ImGuiID id);

// Points the toolkit's named keys (the ones its text edits and navigation
// read) at our key indexes. The window back-end's start points them at its
// own codes, so each frame puts them back.
void install_key_map(ImGuiIO& io);

}  // namespace cw::ui
