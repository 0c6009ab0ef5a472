/*
 * Turns the project's background setting into something the renderer can draw: a plain colour, a
 * gradient, or a picture held as a texture. Pictures go through a single cached entry on the
 * session, which is looked up first by the setting's type and text and then, once a path or name
 * has been worked out, by key. Only when both lookups miss is a file loaded and the entry
 * replaced. A picture setting that is missing, refused or fails to load ends in the gradient, so
 * the caller gets a backdrop either way.
 */
#include "cw/session/backdrop.hpp"

#include "cw/core/log.hpp"
#include "cw/render/color.hpp"
#include "cw/session/session.hpp"
#include "packages/package_files.hpp"

namespace cw::session {

namespace {

// Text that does not parse as a hex colour becomes opaque black, so one bad colour does not spoil
// a whole gradient.
render::Color color_or_black(std::string_view text) {
  return render::parse_hex_color(text).value_or(render::Color{0, 0, 0, 1});
}

}  // namespace

render::Backdrop gradient_backdrop(const project::Gradient& gradient) {
  render::Backdrop::Gradient out;
  out.stops.reserve(gradient.stops.size());
  for (const auto& stop : gradient.stops)
    out.stops.push_back({color_or_black(stop.color), static_cast<float>(stop.at)});
  out.start = {static_cast<float>(gradient.start.x), static_cast<float>(gradient.start.y)};
  out.end = {static_cast<float>(gradient.end.x), static_cast<float>(gradient.end.y)};
  return {out};
}

render::Backdrop resolve_backdrop(ProjectSession& session) {
  const project::Background& background = session.project().config.styles.background;
  auto gradient = [&] { return gradient_backdrop(background.gradient); };

  // The picture's setting text: the image name, the stock photo's, the wallpaper's.
  const std::string* setting = nullptr;
  if (background.type == "image" && background.image && background.image->is_string()) {
    setting = &background.image->as_string();
  } else if (background.type == "unsplash" && background.unsplash && background.unsplash->is_object()) {
    const json::Value* image = background.unsplash->as_object().find("image");
    if (image && image->is_string()) setting = &image->as_string();
  } else if (background.type == "system" && background.system_name) {
    setting = &*background.system_name;
  }
  // This lookup needs no path work, so repeated calls with unchanged settings end here. The type
  // is compared too, because the same text can name different pictures under two types.
  if (setting && session.backdrop_cache && session.backdrop_cache->type == background.type &&
      session.backdrop_cache->text == *setting)
    return {render::Backdrop::Image{session.backdrop_cache->texture}};

  // The picture's cache key and, for a project picture, its file.
  std::string key;
  std::optional<std::filesystem::path> file;
  if (background.type == "color") {
    return {render::Backdrop::Color{color_or_black(background.color)}};
  } else if (background.type == "image") {
    if (!background.image || !background.image->is_string()) return gradient();
    // A bare name is looked up in the assets folder: "sky.png" becomes "assets/sky.png", while
    // "media/sky.png" is kept as written.
    const std::string& text = background.image->as_string();
    // A path from the document stays inside the package.
    std::string rel = text.find('/') != std::string::npos ? text : "assets/" + text;
    file = package_media_path(session.folder(), rel);
    if (!file) return gradient();
    key = "image:" + file->string();
  } else if (background.type == "unsplash") {
    if (!background.unsplash || !background.unsplash->is_object()) return gradient();
    const json::Value* image = background.unsplash->as_object().find("image");
    if (!image || !image->is_string()) return gradient();
    file = package_media_path(session.folder(), "assets/" + image->as_string());
    if (!file) return gradient();
    // The prefix is the same as for a project image, so switching between the two types on one
    // file finds the texture already loaded.
    key = "image:" + file->string();
  } else if (background.type == "system") {
    if (!background.system_name) return gradient();
    key = "system:" + *background.system_name;
  } else {
    return gradient();
  }

  // The entry takes on the new type and text, so the next call hits the earlier, cheaper lookup.
  // Reading the setting pointer is valid here because each branch that reaches this point has made
  // the same checks that set it.
  if (session.backdrop_cache && session.backdrop_cache->key == key) {
    session.backdrop_cache->type = background.type;
    session.backdrop_cache->text = *setting;
    return {render::Backdrop::Image{session.backdrop_cache->texture}};
  }
  // The project's pictures are its own files; a wallpaper is one of the asset
  // roots' (the program's and the system's, whose links are theirs).
  // None: no wallpaper of that name, which is not worth a warning.
  std::optional<render::Result<render::TextureRef>> loaded;
  if (file) {
    loaded = load_package_image(session.device, *session.queue, session.folder(), *file);
  } else if (auto wallpaper = find_asset(session.asset_roots, "backgrounds/" + *background.system_name)) {
    loaded = render::load_image_texture(session.device, *session.queue, *wallpaper, Links::Follow,
                                        image::kProjectLimits);
  }
  if (loaded && !*loaded) log::warn("background picture: {}", loaded->error().to_string());
  // The old entry goes even when loading failed. Nothing is stored for a failure, so the next call
  // tries the file again.
  session.backdrop_cache.reset();
  if (!loaded || !*loaded) return gradient();
  render::Result<render::TextureRef>& texture = *loaded;
  // The texture reference is copied into the cache first, since the return below moves it away.
  session.backdrop_cache = BackdropCache{std::move(key), *texture, background.type, *setting};
  return {render::Backdrop::Image{std::move(*texture)}};
}

}  // namespace cw::session
