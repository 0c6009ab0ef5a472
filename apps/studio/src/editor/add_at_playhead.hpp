// Adding at the playhead: the tool bar's, the menus' and the keys' one
// command (the placement rules are cw::edits'), and the media item of a
// picked file. No GUI; UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "assistant/host/files.hpp"
#include "cw/edits/placement.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/project/media_items.hpp"

namespace cw::studio {

struct Editor;
using EditorTime = double;

enum class AddKind : std::uint8_t {
  TitleCard = 0,
  AutoZooms = 1,
  BlurMask = 2,
  Title = 3,
  ImageOrVideo = 4,
  Transition = 5,
  VoiceOver = 6,
};

// The file dialog for one image or video: the chosen path, none when the
// user cancelled, or why there is no dialog.
using MediaChoice = std::expected<std::optional<std::filesystem::path>, std::string>;
using MediaPicker = std::function<MediaChoice()>;
// The desktop portal's request with the "Images and videos" filter.
platform::FileChooserRequest media_chooser_request();

// media_item_for_file (assistant/host/files.hpp): the item of an image or
// video copied into the package.

using edits::place_new_clip;
using edits::segment_under;

// The new layer clip of a picked image or video (its media item made by
// media_item_for_file), placed at the playhead, one undo step.
void add_media_at_playhead(Editor& e, project::MediaItem media, EditorTime now);

void add_at_playhead(Editor& e, AddKind kind, EditorTime now);

}  // namespace cw::studio
