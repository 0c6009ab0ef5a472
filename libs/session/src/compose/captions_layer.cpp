/*
 * Builds the caption words from the transcripts and draws the line due at a given time. Building
 * gathers words from the microphone sessions and from the placed voice-overs, puts them all on the
 * source time axis, sorts them and breaks them into lines. Drawing then picks a line, renders its
 * text to a bitmap, uploads it and adds a sprite to the layers. The captions object carries the
 * words, the lines and the last rendered texture from one call to the next, so building has to
 * come before drawing.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "cw/core/log.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/render/color.hpp"
#include "cw/render/text/renderers.hpp"
#include "cw/session/layers.hpp"
#include "cw/session/session.hpp"

namespace cw::session {
namespace {

// NaN and infinities become 0, because lround has no defined result for them.
long nearest(double v) {
  return std::isfinite(v) ? std::lround(std::clamp(v, -1e15, 1e15)) : 0;
}

bool highlight_style(const project::CaptionsConfig& captions) {
  return captions.cw_style && *captions.cw_style == "highlight";
}

}  // namespace

Captions build_captions(const ProjectSession& session, double recording_start_ms,
                        std::span<const engine::ClipSegment> segments) {
  const auto& config = session.project().config.captions;
  auto labels = config.show_sound_labels ? engine::SoundLabels::keep : engine::SoundLabels::skip;
  Captions captions;
  if (const auto& metadata = session.package.recording_metadata) {
    // Only the first recorder of type microphone is used. A session's index in its list also picks
    // the transcript file.
    auto mic = std::find_if(metadata->recorders.begin(), metadata->recorders.end(),
                            [](const project::Recorder& r) { return r.type == "microphone"; });
    if (mic != metadata->recorders.end())
      for (std::uint32_t n = 0; n < mic->sessions.size(); ++n) {
        auto read = project::read_transcript_file(project::microphone_transcript_path(session.folder(), n));
        if (!read) {
          log::warn("transcript for microphone session {}: {}", n, project::to_string(read.error()));
          continue;
        }
        // The read succeeded but there is no transcript, which is skipped without a warning.
        if (!*read) continue;
        // Word times count from the start of their own session, so they are shifted by how long
        // after the recording it began. A session starting 2000 ms in moves a word at 300 to 2300.
        double offset = mic->sessions[n].process_time_start_ms - recording_start_ms;
        if (!std::isfinite(offset)) offset = 0;
        auto words = engine::caption_words((*read)->transcript, offset, labels);
        captions.words.insert(captions.words.end(), words.begin(), words.end());
      }
  }
  if (!session.project().scenes.empty()) {
    // Several takes can share a file, so each is read once. A failed or absent one is remembered
    // as empty, which also keeps its warning to one.
    std::unordered_map<std::string, std::optional<project::TranscriptFile>> read_once;
    for (const auto& take : engine::placed_voice_overs(session.scene(), session.timeline)) {
      // The negated test skips a NaN volume as well as a silent take.
      if (take.disabled || !(take.volume > 0)) continue;
      auto found = read_once.find(take.file_name);
      if (found == read_once.end()) {
        // The landed path function keeps the name inside the transcripts folder.
        auto read = project::read_transcript_file(
            project::voice_over_transcript_path(session.folder(), take.file_name));
        std::optional<project::TranscriptFile> file;
        if (!read)
          log::warn("transcript for voice-over {}: {}", take.file_name, project::to_string(read.error()));
        else if (*read)
          file = std::move(**read);
        found = read_once.emplace(take.file_name, std::move(file)).first;
      }
      if (!found->second) continue;
      const double a = take.timeline_start_ms, b = take.timeline_end_ms,
                   o = std::max(take.file_offset_ms, 0.0);
      for (const auto& w : engine::caption_words(found->second->transcript, 0, labels)) {
        // Keeps words that start within the stretch of the file the take plays. For a take placed
        // at 10000 to 12000 with file offset 500, those start from 500 up to but not including
        // 2500, and a word at 700 to 900 lands at 10200 to 10400. An end running past the take is
        // cut at the take's end.
        if (!(o <= w.start_ms && w.start_ms < o + (b - a))) continue;
        auto start = engine::timeline_to_source(segments, std::min(a + w.start_ms - o, b));
        auto end = engine::timeline_to_source(segments, std::min(a + w.end_ms - o, b));
        // A word is dropped if either of its ends has no source time.
        if (!start || !end) continue;
        captions.words.push_back({w.text, *start, std::max(*end, *start)});
      }
    }
  }
  // strong_order gives even NaN a fixed place, which a plain less-than would not, and sorting
  // needs a consistent order. Being stable, the sort keeps microphone words ahead of voice-over
  // words with the same start.
  std::stable_sort(captions.words.begin(), captions.words.end(), [](const auto& x, const auto& y) {
    return std::strong_order(x.start_ms, y.start_ms) < 0;
  });
  // Forced, because the lines have not been built yet and the stored flag may already equal the
  // wanted style.
  relayout_captions(captions, highlight_style(config), true);
  return captions;
}

// The words stay as they are and only the line breaks are redone, so a style change needs no
// transcript reading.
void relayout_captions(Captions& captions, bool highlight, bool force) {
  if (!force && captions.highlight == highlight) return;
  captions.lines = highlight ? engine::caption_lines(captions.words, 24, 4)
                             : engine::caption_lines(captions.words, 42, engine::no_limit);
  captions.highlight = highlight;
}

// The position moves the text within the room left inside a margin of 4.5% of the frame height.
// For 600 × 80 text on 1920 × 1080 the margin is 48.6, so x = 0.5 gives 48.6 + 611.4 = 660 and y =
// 1 gives 951. Text too big for the room starts at the margin.
render::Rect caption_rect(const project::Point& position01, double W, double H, double w, double h) {
  double m = 0.045 * H;
  double x = nearest(m + std::max(W - 2 * m - w, 0.0) * std::clamp(position01.x, 0.0, 1.0));
  double y = nearest(m + std::max(H - 2 * m - h, 0.0) * std::clamp(position01.y, 0.0, 1.0));
  return {x, y, w, h};
}

void caption_layer(Captions& captions, const project::Config& config, const render::gpu::DeviceHandle& device,
                   render::gpu::Queue& queue, double t, std::uint32_t width, std::uint32_t height,
                   std::vector<render::DrawLayer>& layers) {
  const auto& c = config.captions;
  if (!c.enable_transcript || captions.lines.empty()) return;
  bool highlight = highlight_style(c);
  // Does nothing unless the style has changed since the lines were last laid out.
  relayout_captions(captions, highlight, false);
  auto reveal = engine::caption_animation(c.words_reveal, c.word_entrance, c.line_growth);
  auto line = engine::caption_at(captions.lines, t, reveal);
  if (!line) return;
  const double W = width, H = height;
  render::CaptionTextRequest request;
  std::string word_keys;
  for (const auto& w : line->words) {
    // Words not yet visible are still marked as shown unless the line grows from the centre, where
    // only the visible ones are.
    render::CaptionWord word{w.text, w.opacity, w.offset,
                             w.visible || reveal.growth != engine::CaptionGrowth::centred,
                             highlight && w.current};
    if (!word_keys.empty()) word_keys += ' ';
    // Opacity and offset enter the key in steps of a sixteenth, so frames that differ by less can
    // reuse a texture: 0.50 and 0.52 both give 8.
    word_keys += fmt::format("{}:{}:{}:{}:{}", word.text, word.shown, nearest(16.0 * word.reveal),
                             nearest(16.0 * word.offset), word.highlighted);
    request.words.push_back(std::move(word));
  }
  const std::string highlight_text = c.cw_highlight_color.value_or("#fa4a32");
  request.text_color = render::parse_hex_color(c.color).value_or(render::Color{1, 1, 1, 1});
  request.highlight_color = render::parse_hex_color(highlight_text).value_or(render::Color{1, 1, 1, 1});
  if (highlight) {
    request.background_color = {0, 0, 0, 0};
  } else {
    render::Color back = render::parse_hex_color(c.background_color).value_or(render::Color{0, 0, 0, 1});
    // The background's own alpha is replaced by a fixed 0.78.
    request.background_color = {back.r, back.g, back.b, 0.78f};
  }
  // The text size is a share of the frame height, held between 1% and 30%: 0.05 at 1080 gives 54.
  request.size = static_cast<float>(std::min(std::max(c.size_ratio, 0.01), 0.3) * H);
  request.max_width = static_cast<float>(0.9 * W);
  request.highlight_box = highlight && c.cw_highlight_box.value_or(false);
  request.shadow = highlight;
  request.grow = reveal.growth == engine::CaptionGrowth::left_anchored;
  request.font = render::font_kind_from_name(c.font);
  // The caption's position is left out of the key, since it only moves the finished bitmap, so
  // dragging a caption does not render it again.
  std::string key =
      fmt::format("{} {} {} {} {} {} {}|{}|{}", highlight_text, c.cw_highlight_box.value_or(false), c.color,
                  c.background_color, nearest(request.size), static_cast<int>(request.font), width, word_keys,
                  static_cast<int>(reveal.growth));
  render::TextureRef texture;
  if (captions.render_cache && captions.render_cache->first == key) {
    texture = captions.render_cache->second;
  } else {
    auto bitmap = render::render_caption_text(request);
    // With no bitmap there is no layer for this frame, and the cached texture stays as it was.
    if (!bitmap) return;
    auto uploaded =
        render::upload_texture(device, queue, bitmap->width, bitmap->height, bitmap->pixels, "caption");
    if (!uploaded) {
      log::warn("caption: {}", uploaded.error().to_string());
      return;
    }
    texture = *uploaded;
    // Stored only after a successful upload, so a failed one is tried again on the next call. The
    // key is moved, not copied, as nothing below needs it.
    captions.render_cache = std::pair{std::move(key), texture};
  }
  // The size comes from the texture, so placement has to wait until the text is rendered or found
  // in the cache.
  render::Rect rect = caption_rect(c.position01, W, H, texture->width, texture->height);
  layers.push_back({render::DrawLayer::Sprite{
      texture,
      rect,
      {static_cast<float>(rect.x + rect.width / 2), static_cast<float>(rect.y + rect.height / 2)},
      0.0f,
      1.0f}});
}

}  // namespace cw::session
