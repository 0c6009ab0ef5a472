// Files from the user's computer brought into the open project for the
// assistant: any file into `assets`, an image or video as a media item in
// `media`. Only files the user's own words name are taken.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/project/media_items.hpp"

namespace cw::studio {

// Trimmed; a leading "~" component becomes $HOME when it is set.
std::filesystem::path expand_user_path(std::string_view text);

// Whether `file` is named by `words`: as a path written there (a leading
// "~" expanded, quotes and trailing punctuation dropped), or as a file
// directly inside a folder written there.
bool named_by_user(const std::filesystem::path& file, std::string_view words);
// Whether `words` hold `text` whole: after the start, a blank, a quote or
// "(", and before the end, a blank, a quote or closing punctuation.
bool words_hold(std::string_view words, std::string_view text);

// The media item of an image or video copied into the package by content
// hash; a video is one session::check_media_file takes, probed (by its
// absolute path) for its length and sound,
// an image decoded to be sure it is one. Errors: "{path} is not an image or
// a video" (with the decoder's reason for a picture that is none),
// image::too_large_text(path, …) for one past image::kMaxProjectPixels
// (which the frames cannot draw), "could not read {path}: …",
// "could not add {path}: …".
std::expected<project::MediaItem, std::string> media_item_for_file(
    const std::filesystem::path& project_folder, const std::filesystem::path& file);

// Why `file` cannot serve as `use_as`, told from its content: a
// "background" is a picture the image decoder reads ("{path} is not an
// image", or image::too_large_text(path, …) past
// image::kMaxProjectPixels), "music" a sound session::check_media_file
// takes ("… is not an audio file"), a "camera_look" a .cube table ("… is
// not a .cube colour look"); none when it can, or for any other use.
std::optional<std::string> unfit_for_use(const std::filesystem::path& file, std::string_view use_as);

// The user-named regular file `path`, fit for `use_as`, copied into
// `<project>/assets`: the copy's bare name. A picture (by its name) past
// image::kMaxProjectPixels is refused whatever its use. The same bytes already there keep
// their name; a different file of that name gets " 2", " 3", ….
std::expected<std::string, std::string> import_named_file(const std::filesystem::path& project_folder,
                                                          std::string_view path, std::string_view words,
                                                          std::string_view use_as = {});
// The user-named image or video `path` as a media item of the project.
std::expected<project::MediaItem, std::string> import_named_overlay(
    const std::filesystem::path& project_folder, std::string_view path, std::string_view words);

}  // namespace cw::studio
