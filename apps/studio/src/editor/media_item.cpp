// The chooser of a file to add at the playhead.
#include "cw/platform/file_chooser.hpp"
#include "editor/add_at_playhead.hpp"

namespace cw::studio {

platform::FileChooserRequest media_chooser_request() {
  platform::FileChooserRequest request;
  request.title = "Add an image or video";
  request.filter = platform::FileFilter{
      "Images and videos",
      {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif", "*.mp4", "*.mov", "*.m4v", "*.webm"},
      {}};
  return request;
}

}  // namespace cw::studio
