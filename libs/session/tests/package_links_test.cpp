// Files a package names that are links to outside it (or lie in a folder
// that is one): each is refused with its cause in the log, and nothing
// outside is opened or shown.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cw/session/backdrop.hpp"
#include "cw/session/layers.hpp"
#include "session_fixture.hpp"

namespace cw::session {
namespace {

using namespace cw::session::testing;

// Every open of a file in the watched folders while it lives.
class OpenWatch {
 public:
  // A watch covers the direct entries of a folder and not its subfolders, so nested folders have
  // to be listed one by one. Non-blocking mode lets opened() stop when the queue is empty instead
  // of waiting for the next event.
  explicit OpenWatch(std::initializer_list<fs::path> folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& folder : folders) EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN), 0);
  }
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // The names opened so far.
  std::vector<std::string> opened() const {
    // Reading takes the events off the queue, so a second call returns just the names opened since
    // the first.
    std::vector<std::string> names;
    // Records are read in place through a struct pointer, so the buffer needs that struct's
    // alignment.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // An event about the watched folder itself carries no name.
        names.emplace_back(event->len > 0 ? event->name : "(the folder)");
        // Records vary in length: a fixed header, then len bytes of padded name. Stepping by the
        // header alone would land inside the name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return names;
  }

 private:
  // Owned and closed by the destructor; a copy would close the same descriptor twice, hence no
  // copying.
  int fd_;
};

class PackageLinksTest : public SessionTest {};

TEST_F(PackageLinksTest, FilesLinkedToOutsideAreRefusedUnopened) {
  fs::path folder = package("Links", indexed_video(64, 36, 30, 1), 1000);
  const fs::path outside = temp / "outside", outside_folder = outside / "folder";
  auto png = png_bytes(4, 4, {0, 255, 0, 255});
  const std::string picture(png.begin(), png.end());
  // The outside files are valid media, so a missing layer cannot be put down to a decoding
  // failure.
  for (const fs::path& at : {outside, outside_folder}) {
    write_text(at / "pic.png", picture);
    ASSERT_TRUE(media::testing::make_indexed_clip(at / "clip.mp4", 64, 36, 30, 1));
  }
  // The first line is a marker; the log is searched for it at the end, as an error message quoting
  // the line would reveal the file's content.
  write_text(outside / "film.cube", "SECRET first line of a file outside\n");

  // The package: links at the file and at a folder, and one real picture.
  fs::create_directories(folder / "media");
  fs::create_symlink(outside / "pic.png", folder / "media" / "pic.png");
  fs::create_symlink(outside / "clip.mp4", folder / "media" / "clip.mp4");
  // Here the link is a parent folder and the file at the end of the path is a regular one, so
  // checking the last component alone would not notice it.
  fs::create_symlink(outside_folder, folder / "linked");
  write_text(folder / "media" / "real.png", picture);
  fs::create_directories(folder / "assets");
  fs::create_symlink(outside / "pic.png", folder / "assets" / "bg.png");
  fs::create_symlink(outside / "film.cube", folder / "assets" / "film.cube");
  const fs::path recording = folder / "recording";
  // The description of the arrow is complete, which leaves its linked picture as the reason for
  // having no sprite.
  write_text(recording / "cursors.json",
             "[\n"
             R"({"id":"arrow","hotSpot":{"x":1,"y":2},"standardSize":{"width":16,"height":16}})"
             "\n]");
  fs::create_directories(recording / "cursors");
  fs::create_symlink(outside / "pic.png", recording / "cursors" / "arrow.png");

  LogCapture log;
  // Starts after the outside files are written, since writing them opens them too. The log capture
  // must already be running when the session opens, because the cursor pictures are refused then.
  OpenWatch watch{outside, outside_folder};
  ProjectSession s = open(folder);
  EXPECT_TRUE(s.cursor_sprites.empty());

  struct Media {
    const char* id;
    const char* path;
    project::MediaKind kind;
  };
  const Media items[] = {
      {"image", "media/pic.png", project::MediaKind::Image},
      {"image in linked folder", "linked/pic.png", project::MediaKind::Image},
      {"video", "media/clip.mp4", project::MediaKind::Video},
      {"video in linked folder", "linked/clip.mp4", project::MediaKind::Video},
      {"real", "media/real.png", project::MediaKind::Image},
  };
  std::vector<VisibleClip> clips;
  // Puts each item in the cache under its id and makes a clip that names it, bypassing the
  // project's own media list.
  for (const Media& m : items) {
    s.media_cache.media[m.id] = project::MediaItem{.id = m.id, .path = m.path, .kind = m.kind};
    VisibleClip v;
    v.clip.id = m.id;
    v.clip.media = m.id;
    clips.push_back(std::move(v));
  }
  std::vector<render::DrawLayer> layers;
  overlay_layers(s.media_cache, gpu.device, *gpu.queue, folder, clips, 100, 320, 180, std::nullopt, layers);
  ASSERT_EQ(layers.size(), 1u);  // the real picture only
  EXPECT_EQ(std::get<render::DrawLayer::Bitmap>(layers[0].value).texture->texture.label,
            (folder / "media" / "real.png").string());

  project::Background& background = s.package.project.config.styles.background;
  background.type = "image";
  background.image = json::Value("bg.png");
  // A refused picture leaves a gradient behind the recording rather than failing.
  EXPECT_TRUE(std::holds_alternative<render::Backdrop::Gradient>(resolve_backdrop(s).value));

  EXPECT_FALSE(camera_lut(s, "film.cube"));

  EXPECT_EQ(watch.opened(), std::vector<std::string>{});
  // Each refusal is logged exactly once: one cursor, four overlays, one background and one LUT
  // make the seven counted below.
  for (const char* what : {"cursor image arrow", "overlay image media/pic.png",
                           "overlay image linked/pic.png", "overlay video media/clip.mp4",
                           "overlay video linked/clip.mp4", "background picture", "camera LUT film.cube"})
    EXPECT_EQ(log.count(what), 1u) << what;
  EXPECT_EQ(log.count("is a symbolic link"), 7u);
  EXPECT_EQ(log.count("SECRET"), 0u);
}

}  // namespace
}  // namespace cw::session
