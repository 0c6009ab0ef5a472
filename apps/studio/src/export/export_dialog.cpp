/*
 * Draws the settings page of the export window and holds the option tables behind it. Each row
 * follows one pattern: a stored value becomes an index into the table of the current format, the
 * index is shown as the chosen segment, and a pick is written back to the dialog from the same
 * table. The format row comes before the others because a pick there replaces the values they
 * read. The share section above them has its own state, which an upload fills in from elsewhere,
 * and saves its checkbox to the configuration folder.
 */
#include "export/export_dialog.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/widgets.hpp"
#include "export/export_window.hpp"

namespace cw::studio {
namespace fs = std::filesystem;
using ui::Role;

namespace {

// The order in these tables is the order on screen, and their positions also decide the fallbacks:
// entry 0 of the rates and entry 1 of the resolutions stand in for a stored value that is not
// listed.
constexpr std::array<double, 7> kMp4Rates{60, 50, 30, 25, 24, 20, 10};
constexpr std::array<double, 6> kGifRates{50, 30, 25, 20, 15, 10};
constexpr std::array<ResolutionOption, 3> kMp4Resolutions{{{"720p", 720}, {"1080p", 1080}, {"4K", 2160}}};
constexpr std::array<ResolutionOption, 3> kGifResolutions{{{"480p", 480}, {"720p", 720}, {"1080p", 1080}}};

// Keeps one label per option in the same order, so an index picked among the labels can be used
// directly on the options.
template <class Options, class Label>
std::vector<std::string> labels_of(const Options& options, Label label) {
  std::vector<std::string> out;
  for (const auto& o : options) out.push_back(label(o));
  return out;
}

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may hold it
// across later changes of the dialog.
std::span<const double> frame_rate_options(ExportFormat format) {
  if (format == ExportFormat::Gif) return kGifRates;
  return kMp4Rates;
}

// Exact comparison of doubles works here because picks and defaults are whole numbers copied from
// the same values. A rate such as 29.97 matches nothing and gives index 0: 60 for MP4, 50 for GIF.
std::size_t frame_rate_index(ExportFormat format, double frame_rate) {
  const auto options = frame_rate_options(format);
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i] == frame_rate) return i;
  return 0;
}

std::span<const ResolutionOption> resolution_options(ExportFormat format) {
  if (format == ExportFormat::Gif) return kGifResolutions;
  return kMp4Resolutions;
}

std::size_t resolution_index(ExportFormat format, std::uint32_t resolution) {
  const auto options = resolution_options(format);
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i].height == resolution) return i;
  // Entry 1 is 1080p for MP4 and 720p for GIF.
  return 1;
}

// The stored compression is itself the index, so only its range is checked. A stored 3 stays 3 for
// MP4, but GIF has two options and gets 1.
std::size_t compression_index(ExportFormat format, std::uint8_t compression) {
  const std::size_t count = format == ExportFormat::Gif ? 2 : 4;
  return compression < count ? compression : 1;
}

std::size_t codec_index(media::VideoCodec codec) {
  switch (codec) {
    case media::VideoCodec::Hevc:
      return 1;
    case media::VideoCodec::ProRes:
      return 2;
    case media::VideoCodec::WebM:
      return 3;
    case media::VideoCodec::H264:
    case media::VideoCodec::Gif:
      return 0;
  }
  return 0;
}

// The order must match both the numbers returned by codec_index and the labels in codec_choice;
// changing one alone would store another codec than the one shown.
media::VideoCodec codec_of_index(std::size_t index) {
  constexpr std::array<media::VideoCodec, 4> codecs{media::VideoCodec::H264, media::VideoCodec::Hevc,
                                                    media::VideoCodec::ProRes, media::VideoCodec::WebM};
  return index < codecs.size() ? codecs[index] : media::VideoCodec::H264;
}

void switch_format(ExportDialog& dialog, ExportFormat format) {
  // Clicking the format already chosen must not throw away the rate, resolution and compression
  // picked for it.
  if (dialog.format == format) return;
  dialog.format = format;
  if (format == ExportFormat::Gif) {
    // These defaults have to be entries of the GIF tables, or the rows would highlight their
    // fallback instead of the stored value. The same holds for the MP4 values below.
    dialog.frame_rate = 15;
    dialog.resolution = 480;
    dialog.compression = 0;
  } else {
    dialog.frame_rate = 60;
    dialog.resolution = 1080;
    dialog.compression = 1;
  }
}

std::string size_hint(std::uint32_t resolution, double canvas_width, double canvas_height) {
  const exporter::OutputSize size = exporter::export_output_size(resolution, canvas_width, canvas_height);
  return fmt::format("{} px \u00d7 {} px", size.width, size.height);
}

std::string shortest_number(double value) {
  return fmt::format("{}", value);
}

std::optional<std::string> dialog_share_link(const ExportDialog& dialog, const ShareServices& services) {
  if (services.unavailable) return std::nullopt;
  // An empty page address counts as no address and falls through to the last upload, where a
  // failed outcome gives no link either.
  if (!dialog.project_id.empty() && services.share_page_url)
    if (std::string page = services.share_page_url(dialog.project_id); !page.empty()) return page;
  if (dialog.share_outcome)
    if (const auto* done = std::get_if<ShareDone>(&*dialog.share_outcome)) return done->page_url;
  return std::nullopt;
}

void share_upload_cancel(ExportDialog& dialog, ui::Ui& ui) {
  const ui::Palette p = ui::active_palette();
  // The label is drawn first to learn its rectangle, then the same rectangle is made clickable
  // under an id of its own.
  ui::Response r = ui.label("Cancel", 13, p[Role::text_muted], ui::Wrap::None);
  r = ui.interact(r.rect, ui.make_id("share-upload-cancel"), ui::Sense::Click);
  ui.hover_text(r, "Stop uploading; the link keeps what it had");
  if (r.hovered) ui.ctx().set_cursor(ui::CursorIcon::PointingHand);
  if (r.clicked) dialog.stop_upload = true;
}

void share_upload_row(ExportDialog& dialog, ui::Ui& ui) {
  ui.horizontal([&](ui::Ui& row) {
    ui::hint_label(row, dialog.share_progress ? std::string_view(dialog.share_progress->stage) : "");
    share_upload_cancel(dialog, row);
  });
}

void codec_choice(media::VideoCodec& codec, bool& include_audio, ui::Ui& ui) {
  static const std::array<std::string, 4> kCodecs{"H.264", "HEVC", "ProRes", "WebM"};
  ui::field_heading(ui, "Codec");
  if (auto picked = ui::segmented_choice(ui, codec_index(codec), kCodecs)) codec = codec_of_index(*picked);
  ui::wrapping_checkbox(ui, include_audio, {"Include audio", 14, std::nullopt}, 1);
}

namespace {

// Shows one of three states: no sharing service, no identifier for this computer, or the working
// section with link, progress and checkbox.
void share_section(ExportDialog& dialog, ui::Ui& ui, const ShareServices& services,
                   const std::optional<fs::path>& config_folder) {
  const ui::Palette p = ui::active_palette();
  ui::field_heading(ui, "Share link");
  if (services.unavailable) {
    // The option stays in view, off and disabled, with the reason.
    ui.scope(ui::Layout::top_down(), [&](ui::Ui& off) {
      off.set_enabled(false);
      // The checkbox is bound to a throwaway value, so it shows as off while dialog.share_too
      // keeps what it holds.
      bool never = false;
      ui::wrapping_checkbox(off, never, {"Make a share link too", 14, p[Role::text_faint]}, 1);
    });
    ui::hint_label(ui, *services.unavailable);
  } else if (!can_share(services)) {
    ui::hint_label(ui, "Clipwright cannot identify this computer, so it cannot make share links here.");
  } else {
    if (auto link = dialog_share_link(dialog, services)) {
      ui::readonly_text_box(ui, *link, &dialog.show_qr);
      ui.add_space(6);
    }
    // A running upload hides the previous outcome, so an old failure message is not shown beside
    // new progress.
    if (dialog.share_progress) {
      thin_progress_bar(ui, dialog.share_progress->fraction);
      ui.add_space(2);
      share_upload_row(dialog, ui);
      ui.add_space(4);
    } else if (dialog.share_outcome) {
      if (const auto* failed = std::get_if<ShareFailed>(&*dialog.share_outcome))
        ui.label(fmt::format("The upload failed: {}", failed->message), 13, p[Role::danger]);
    }
    ui::hint_label(ui, kProjectLinkHint);
    ui.add_space(2);
    ui::Response box =
        ui::wrapping_checkbox(ui, dialog.share_too, {"Make a share link too", 14, std::nullopt}, 1);
    ui.hover_text(box, "Export uploads the video it writes and copies a link anyone can watch");
    // Written only on the frame the box changes. Without a configuration folder the choice lives
    // in the dialog alone.
    if (box.changed && config_folder) write_share_with_export(*config_folder, dialog.share_too);
  }
  ui.add_space(4);
  ui::separator(ui);
}

}  // namespace

void export_dialog(ExportDialog& dialog, double canvas_width, double canvas_height, ui::Ui& ui,
                   const ShareServices& services, const std::optional<fs::path>& config_folder) {
  // Everything below reads dialog.format after the format row has run. Picking GIF at 60 fps sets
  // the rate to 15, so the next row already shows the GIF rates with index 4 chosen.
  share_section(dialog, ui, services, config_folder);

  static const std::array<std::string, 2> kFormats{"MP4", "GIF"};
  ui::field_heading(ui, "Format");
  if (auto picked = ui::segmented_choice(ui, dialog.format == ExportFormat::Gif ? 1 : 0, kFormats))
    switch_format(dialog, *picked == 1 ? ExportFormat::Gif : ExportFormat::Mp4);

  ui::field_heading(ui, "Frame rate");
  const auto rates = frame_rate_options(dialog.format);
  const auto rate_labels = labels_of(rates, [](double r) { return shortest_number(r); });
  if (auto picked = ui::segmented_choice(ui, frame_rate_index(dialog.format, dialog.frame_rate), rate_labels))
    dialog.frame_rate = rates[*picked];

  ui::field_heading(ui, "Resolution");
  const auto resolutions = resolution_options(dialog.format);
  const auto resolution_labels =
      labels_of(resolutions, [](const ResolutionOption& o) { return std::string(o.label); });
  if (auto picked =
          ui::segmented_choice(ui, resolution_index(dialog.format, dialog.resolution), resolution_labels))
    dialog.resolution = resolutions[*picked].height;
  // Comes after the pick above, so the size shown belongs to the new resolution in the same frame.
  ui::hint_label(ui, size_hint(dialog.resolution, canvas_width, canvas_height));

  static const std::array<std::string, 4> kCompressions{"Studio", "Social Media", "Web", "Web (Low)"};
  ui::field_heading(ui, "Compression");
  // GIF gets the first two labels only; the counts 2 and 4 must agree with compression_index.
  const std::span<const std::string> compressions(kCompressions.data(),
                                                  dialog.format == ExportFormat::Gif ? 2 : 4);
  if (auto picked =
          ui::segmented_choice(ui, compression_index(dialog.format, dialog.compression), compressions))
    dialog.compression = static_cast<std::uint8_t>(*picked);

  // Codec and sound are offered for MP4 only; the values stay in the dialog while GIF is chosen
  // and are there again on the way back.
  if (dialog.format == ExportFormat::Mp4) {
    ui.add_space(4);
    ui::collapsible_section(ui, "Advanced",
                            [&](ui::Ui& body) { codec_choice(dialog.codec, dialog.include_audio, body); });
  }
}

}  // namespace cw::studio
