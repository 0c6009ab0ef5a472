/*
 * Runs an export from the settings page to the result, one pass per frame. update_export_window
 * first moves the job's messages into the ExportDialog, then handles Escape, then draws the page
 * that export_view derives from the dialog's fields. A press of Export saves the project and, once
 * that has succeeded, starts a details thread and the export job, which report back only through
 * the job's channel. No page number is stored: whether a job, a result or upload progress is
 * present decides what shows, so setting or clearing those fields is what moves the window on.
 */
#include "export/export_window.hpp"

#include "cw/ui/scroll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/core/threads.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "export/share_links.hpp"

namespace cw::studio {
namespace fs = std::filesystem;
using ui::Rect;
using ui::Role;
using ui::Vec2;

// The fraction is clamped, so 1.3 draws a full bar, and at 0 only the track is painted.
void thin_progress_bar(ui::Ui& ui, double fraction) {
  const ui::Palette p = ui::active_palette();
  const Rect bar = ui.allocate_exact_size({ui.available_size().x, 6}, ui::Sense::Hover).rect;
  ui::Painter painter = ui.painter();
  painter.rect_filled(bar, 2, p[Role::surface_hover]);
  const float f = static_cast<float>(std::clamp(fraction, 0.0, 1.0));
  if (f > 0) painter.rect_filled(Rect{bar.min, {bar.min.x + f * bar.width(), bar.max.y}}, 2, p[Role::accent]);
}

void small_heading(ui::Ui& ui, std::string_view text) {
  ui.label(text, 13, ui::active_palette()[Role::text]);
  ui.add_space(4);
}

// The label cell is at least 78 wide so that values line up; a label 90 wide gets 102 and pushes
// its own value right. Item spacing is zero because the gap is already part of the cell.
void dialog_row(ui::Ui& ui, std::string_view label, ui::AddFn value) {
  ui::Layout row_layout{ui::Direction::LeftToRight, ui::Align::Min, false, 30};
  ui.scope(row_layout, [&](ui::Ui& row) {
    row.set_item_spacing_x(0);
    // A label longer than the column ("Description") keeps a gap before its value.
    const ui::Galley g = row.ctx().layout(label, 13);
    const Rect cell = row.allocate_exact_size({std::max(78.0f, g.size.x + 12), 30}, ui::Sense::Hover).rect;
    row.painter().text({cell.min.x, cell.center().y - g.size.y / 2}, g,
                       ui::active_palette()[Role::text_muted]);
    row.scope(ui::Layout::top_down(), value);
  });
}

// An upload counts only when it follows this export; one running while share_after_export is off
// does not hold the window on its progress page.
bool export_busy(const ExportDialog& d) {
  return d.job.has_value() || (d.share_after_export && d.share_progress.has_value());
}

// The order of the tests matters. A failure wins over a running job or upload, and a successful
// result still shows as progress while its upload runs. In the second test the outer check asks
// whether there is a result, the inner one whether it is an error.
ExportView export_view(const ExportDialog& d) {
  if (!d.job && !d.result) return ExportView::Settings;
  if (d.result && !*d.result) return ExportView::Failure;
  return export_busy(d) ? ExportView::Progress : ExportView::Result;
}

// start_export_job clears settings_open, so from then on the job and later the result keep the
// window up. A cancelled job leaves neither, and the window closes by itself.
bool export_window_shown(const ExportDialog& d) {
  return d.settings_open || d.job.has_value() || d.result.has_value();
}

namespace {

bool share_done(const ExportDialog& d) {
  return d.share_outcome && std::holds_alternative<ShareDone>(*d.share_outcome);
}

}  // namespace

std::string_view export_heading(const ExportDialog& d) {
  if (d.job) return d.share_after_export ? "Exporting and sharing\u2026" : "Exporting\u2026";
  if (d.share_after_export && d.share_progress) return "Uploading\u2026";
  if (share_done(d) && d.share_after_export) return "Exported and shared";
  // Also the heading when the export worked but its upload failed; the failure is then told in the
  // links section.
  return "Export complete";
}

// With sharing, rendering fills the first 70% of the bar and the upload the rest. 150 of 300
// frames give 0.35, and an upload at one half gives 0.7 + 0.15 = 0.85. Without sharing, the same
// 150 frames give 0.5.
ProgressLine progress_line(const ExportDialog& d, std::chrono::steady_clock::time_point now) {
  if (!d.job) {
    const double upload = d.share_progress ? d.share_progress->fraction : 0;
    return {0.7 + 0.3 * upload, d.share_progress ? d.share_progress->stage : std::string()};
  }
  // A total of zero frames is counted as one, which avoids a division by zero.
  const double total = d.frames_total == 0 ? 1.0 : static_cast<double>(d.frames_total);
  const double f = d.progress_known ? static_cast<double>(d.frames_done) / total : 0;
  ProgressLine line{d.share_after_export ? f * 0.7 : f, "Preparing\u2026"};
  // The estimate scales the elapsed time by the unscaled render fraction: 10 s at f = 0.25 gives
  // 10 / 0.25 - 10 = 30 s left. It covers rendering only, not the upload. Below 2% the caption
  // stays "Preparing", since dividing by so small a fraction would swing wildly.
  if (d.progress_known && d.start_time && f > 0.02) {
    const double e = std::max(0.0, std::chrono::duration<double>(now - *d.start_time).count());
    line.caption = fmt::format("Rendering the video \u00b7 about {:.0f}s left", e / f - e);
  }
  return line;
}

// Fits the picture to the width first and then limits its height. 1920 × 1080 in a width of 400
// would be 225 high; while busy it is cut to 220 and becomes about 391 wide, otherwise to 150 and
// about 267 wide. A height of 0 counts as 1, and the aspect's lower bound of 0.1 keeps a zero
// width from dividing by zero.
Vec2 preview_size(float available_width, std::uint32_t width, std::uint32_t height, bool busy) {
  const float a = static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height);
  const float limit = busy ? 220 : 150;
  const float h = std::min(available_width / std::max(a, 0.1f), limit);
  return {std::min(a * h, available_width), h};
}

std::string export_hover_text(const fs::path& output_path) {
  return fmt::format("Saves {} in {}", output_path.filename().string(), output_path.parent_path().string());
}

// Decides whether a message is worth waking the window for; the message itself stays in the
// channel either way. With 1000 frames, frames 10 to 19 are all 1%, so at most one of them wakes
// it.
bool progress_wake_due(ProgressWakes& wakes, const exporter::ExportMsg& msg,
                       std::chrono::steady_clock::time_point now) {
  const auto* p = std::get_if<exporter::ExportMsg::Progress>(&msg.value);
  // Details and the final result always wake, since nothing later might.
  if (p == nullptr) return true;
  const std::uint64_t percent = p->frames_total == 0 ? 0 : p->frames_done * 100 / p->frames_total;
  if (wakes.percent == percent) return false;
  // A percent refused for coming too soon is not recorded, so a later message with the same
  // percent can still wake. The first progress message has no predecessor and passes.
  if (wakes.percent && now - wakes.at < std::chrono::duration<double>(kProgressFrameSeconds)) return false;
  wakes.percent = percent;
  wakes.at = now;
  return true;
}

namespace {

engine::DetailsInput details_input_of(const ExportProject& project) {
  // Without a session there is nothing to describe, and the input stays empty.
  if (project.session == nullptr) return {};
  const session::ProjectSession& s = *project.session;
  media::ExportSource source{s.project(), s.timeline};
  source.project_folder = s.folder();
  source.caption_lines = s.captions.lines;
  return media::export_details_input(source);
}

// Starts the details thread and the job over the saved package.
void start_export_job(ExportDialog& dialog, const ShareServices& services, const fs::path& folder,
                      const fs::path& output, engine::DetailsInput details_input,
                      const std::function<void()>& wake) {
  // An error from an earlier press must not stay above the buttons once a new start is under way.
  dialog.start_error.reset();
  exporter::ExportSettings settings;
  settings.project_folder = folder;
  settings.output_path = output;
  settings.frame_rate = dialog.frame_rate;
  settings.quality = exporter::compression_quality(dialog.compression);
  settings.height = dialog.resolution;
  settings.include_audio = dialog.include_audio;
  settings.codec = exporter::job_codec(dialog.format, dialog.codec);
  settings.details_input = std::move(details_input);

  // The receiving end goes to the job, not to the dialog: the job waits for the details itself,
  // and the dialog learns them from the job's Details message.
  auto [details_tx, details_rx] = make_channel<engine::VideoDetails>();
  // Copied because the thread can outlive this call. When no service is set, the details are
  // composed from the input alone.
  auto write = services.write_video_details;
  auto details_thread = start_thread(
      "export-details",
      [write, input = settings.details_input, tx = std::move(details_tx)](std::stop_token stop) mutable {
        (void)tx.send(write ? write(input, std::move(stop)) : engine::compose_video_details(input));
      });
  // Fresh run state whatever happens next.
  dialog.start_time = std::chrono::steady_clock::now();
  // Cleared before the thread is checked, so a start that fails does not show frames or details of
  // the previous run.
  dialog.progress_known = false;
  dialog.frames_done = dialog.frames_total = 0;
  dialog.details.reset();
  dialog.job_finished = false;
  dialog.settings_open = false;
  // No job is started without its details thread. The error becomes the result, which brings up
  // the failure page.
  if (!details_thread) {
    dialog.share_after_export = false;
    dialog.result = std::unexpected("spawn export details: " + details_thread.error().to_string());
    return;
  }
  // It ends after its one answer; a later export or the dialog's end joins it.
  dialog.details_thread = std::move(*details_thread);
  // Must be empty before the job runs: drain_export_job drops the job as soon as it sees a result,
  // so an old one would end the new export at the next frame.
  dialog.result.reset();
  // Fixed here for the whole run; changing the checkbox later affects the next export only. The
  // old outcome is kept when this export is not shared, because dialog_share_link can still take
  // its page from it.
  dialog.share_after_export = dialog.share_too && can_share(services);
  if (dialog.share_after_export) dialog.share_outcome.reset();
  // A copy for the later share request, taken before the settings are moved into the job.
  dialog.job_settings = settings;
  // The arguments of emplace are evaluated before it destroys the old value, so without this line
  // the new job would start while the old one still existed.
  dialog.job.reset();
  // A job thread that cannot start finishes with its error on the channel.
  exporter::ExportMsgSent sent;
  // Without a wake function the callback stays empty, and update_export_window polls on a timer
  // instead.
  if (wake)
    sent = [wake, wakes = ProgressWakes{}](const exporter::ExportMsg& msg) mutable {
      if (progress_wake_due(wakes, msg, std::chrono::steady_clock::now())) wake();
    };
  dialog.job.emplace(exporter::ExportJob::start(std::move(settings), std::move(details_rx), std::move(sent)));
}

// Presses of Export: saves, then starts the export once the save has landed.
void begin_export(ExportDialog& dialog, const ExportProject& project, const ShareServices& services,
                  const fs::path& output) {
  // The job reads the saved package: a project that could not be saved
  // would export an older version of itself. What it exports is the
  // project as it is now.
  auto go = [&dialog, services, output, folder = project.folder, details = details_input_of(project),
             rest_preview = project.rest_preview,
             wake = project.wake](const std::expected<void, std::string>& saved) {
    // A failed save leaves the settings page open, where start_export shows this text from the
    // next frame on.
    if (!saved) {
      dialog.start_error = saved.error();
      return;
    }
    if (dialog.job) return;  // pressed again while the save was written: one export
    // Called only when an export really starts, after the save and after the check for a second
    // press.
    if (rest_preview) rest_preview();
    start_export_job(dialog, services, folder, output, details, wake);
  };
  // The save may call back later, so `go` holds copies of what it needs from the project. The
  // dialog is held by reference and must outlive the callback. With no save function the export
  // starts at once, the empty value standing for success.
  if (project.save)
    project.save(std::move(go));
  else
    go({});
}

}  // namespace

void start_export(ExportDialog& dialog, const ExportProject& project, const ShareServices& services,
                  ui::Ui& ui) {
  // Worked out anew each frame, so the button's hover text follows the format and codec just
  // picked.
  const fs::path output =
      exporter::export_output_path(project.folder, project.name, dialog.format, dialog.codec);
  // The error above the buttons: they keep their place when it comes.
  if (dialog.start_error) {
    ui.label(*dialog.start_error, 13, ui::active_palette()[Role::danger]);
    ui.add_space(4);
  }
  bool export_clicked = false;
  ui.horizontal([&](ui::Ui& row) {
    ui::Response go = ui::primary_button(row, "Export");
    row.hover_text(go, export_hover_text(output));
    export_clicked = go.clicked;
    if (export_clicked) begin_export(dialog, project, services, output);
    // Closes the page only; the choices stay in the dialog for the next time.
    if (ui::secondary_button(row, "Cancel").clicked) dialog.settings_open = false;
  });
}

// Takes everything waiting without blocking, and returns true only when the channel is empty and
// its sender is gone.
bool drain_export_messages(ExportDialog& dialog, Receiver<exporter::ExportMsg>& messages) {
  for (;;) {
    auto m = messages.try_recv();
    auto* msg = received(m);
    if (msg == nullptr) {
      const bool ended = std::get<RecvError>(m) == RecvError::Disconnected;
      // A channel that closes before a Finished message would otherwise leave no result, and the
      // window would vanish without a word. After a Finished message, closing is the normal end.
      if (ended && !dialog.job_finished) dialog.result = std::unexpected(std::string(kStoppedUnexpectedly));
      return ended;
    }
    // The message is visited by mutable reference so that the details and the result can be moved
    // out of it.
    std::visit(
        [&](auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, exporter::ExportMsg::Progress>) {
            dialog.progress_known = true;
            // Counts are overwritten, not added: after several waiting messages only the newest
            // matters.
            dialog.frames_done = v.frames_done;
            dialog.frames_total = v.frames_total;
          } else if constexpr (std::is_same_v<T, exporter::ExportMsg::Details>) {
            dialog.details = std::move(v.details);
            // The export has stopped waiting: a model call still under way ends.
            dialog.details_thread.request_stop();
          } else {
            // Set before the test for a cancel, so that the closing channel is not reported as an
            // unexpected stop. A cancel leaves no result and drops the sharing.
            dialog.job_finished = true;
            if (!v.result && v.result.error() == exporter::cancelled_text) {
              dialog.share_after_export = false;
              return;
            }
            dialog.result = std::move(v.result);
            // Only a successful file is handed on for sharing, with the settings it was made with
            // and whatever details have arrived by now.
            if (*dialog.result && dialog.share_after_export)
              dialog.share_request = ShareRequest{**dialog.result, dialog.job_settings, dialog.details};
          }
        },
        msg->value);
  }
}

void drain_export_job(ExportDialog& dialog) {
  if (!dialog.job) return;
  const bool ended = drain_export_messages(dialog, dialog.job->messages());
  // The job goes once its channel has closed or a result is there, and not earlier, because the
  // receiver being drained belongs to it. The details thread is only asked to stop; joining it
  // here could hold up the frame.
  if (ended || dialog.result) {
    dialog.job.reset();
    dialog.details_thread.request_stop();
  }
}

void export_escape(ExportDialog& dialog) {
  // Cancelling is a request: the window keeps showing progress until the job has answered or its
  // channel closes. With no job, Escape closes the settings page and clears any old result with
  // it.
  if (dialog.job) {
    dialog.job->cancel();
    dialog.details_thread.request_stop();
  } else if (dialog.settings_open) {
    dialog.settings_open = false;
    dialog.result.reset();
  }
}

namespace {

// The settings page fills its `ui` (the card's inside) from the top: the
// options take what the heading and the Export row leave, and scroll when
// they need more, so the Export row stays at the card's bottom.
void settings_page(ui::Ui& ui, ExportDialog& dialog, const ExportProject& project,
                   const ShareServices& services) {
  const ui::Palette p = ui::active_palette();
  ui.label("Export", 18, p[Role::text]);
  ui.add_space(4);
  // Without a session the size hint assumes a 16:9 canvas.
  const double canvas_w = project.session ? project.session->canvas.geometry.canvas.width : 16;
  const double canvas_h = project.session ? project.session->canvas.geometry.canvas.height : 9;
  // The Export row's height is the previous frame's (it grows by an error line).
  ui::Context& ctx = ui.ctx();
  // The first frame has no measured height and assumes 80. The options get what is left, but at
  // least 60, so they remain reachable in a very low window.
  const float* kept_footer = ctx.memory_get<float>("export-settings-footer");
  const float footer_h = kept_footer != nullptr ? *kept_footer : 80;
  const float body_h = std::max(ui.available_size().y - footer_h, 60.0f);
  (void)ui::scroll_area(ui, "export-settings", ui::ScrollAxis::Vertical, {ui.available_size().x, body_h},
                        [&](ui::Ui& body, ui::ScrollView&) {
                          export_dialog(dialog, canvas_w, canvas_h, body, services, project.config_folder);
                        });
  // The position of the next item before and after the row gives the row's height without drawing
  // anything.
  const float footer_top = ui.next_rect({0, 0}).min.y;
  ui.add_space(6);
  const double end_ms = project.session ? exporter::timeline_end_ms(project.session->segments()) : 0;
  ui::hint_label(
      ui, fmt::format("{:.0f} s of video at {} fps", end_ms / 1000, shortest_number(dialog.frame_rate)));
  ui.add_space(6);
  start_export(dialog, project, services, ui);
  const float used = ui.next_rect({0, 0}).min.y - footer_top;
  // When an error line makes the row 98 high instead of 80, the new height is stored and another
  // frame is asked for. The half-point tolerance keeps rounding from causing endless repaints.
  if (std::abs(used - footer_h) > 0.5f) {
    ctx.memory_put<float>("export-settings-footer", used);
    ctx.request_repaint();
  }
}

// `busy` only selects the larger preview. Without a preview the heading stands alone.
void top_part(ui::Ui& ui, const ExportDialog& dialog, const ExportProject& project, bool busy) {
  ui.label(export_heading(dialog), 15, ui::active_palette()[Role::text]);
  ui.add_space(8);
  if (!project.preview) return;
  const Vec2 size =
      preview_size(ui.available_size().x, project.preview->width, project.preview->height, busy);
  const Rect r = ui.allocate_exact_size(size, ui::Sense::Hover).rect;
  ui.painter().image(project.preview->texture, r);
  ui.add_space(12);
}

void failure_view(ui::Ui& ui, ExportDialog& dialog) {
  const ui::Palette p = ui::active_palette();
  ui.label("Export failed", 15, p[Role::danger]);
  ui.add_space(2);
  // Reads the error without checking, so this page may be drawn only when export_view gives
  // Failure.
  ui.label(dialog.result->error(), 14, p[Role::text]);
  ui.add_space(10);
  ui.horizontal([&](ui::Ui& row) {
    if (ui::primary_button(row, "Close").clicked) {
      // With the result gone and no job, nothing keeps the window up and it closes at the next
      // frame.
      dialog.result.reset();
      dialog.share_after_export = false;
    }
  });
}

void progress_view(ui::Ui& ui, ExportDialog& dialog) {
  const ui::Palette p = ui::active_palette();
  const ProgressLine line = progress_line(dialog, std::chrono::steady_clock::now());
  thin_progress_bar(ui, line.fraction);
  ui.add_space(4);
  ui.horizontal([&](ui::Ui& row) {
    ui::hint_label(row, line.caption);
    row.scope(ui::Layout::right_to_left(), [&](ui::Ui& right) {
      // The percentage is that of the whole bar, so a shared export passes from rendering to
      // uploading at 70%.
      right.label(fmt::format("{:.0f}%", line.fraction * 100), 13, p[Role::text_muted], ui::Wrap::None);
    });
  });
  if (dialog.share_after_export) ui::hint_label(ui, "The links to copy show here once it is uploaded.");
  ui.add_space(10);
  ui.horizontal([&](ui::Ui& row) {
    ui::Response cancel = ui::secondary_button(row, "Cancel");
    row.hover_text(cancel, "Esc");
    if (!cancel.clicked) return;
    // The same button stops whichever part is running: the job while it exists, otherwise the
    // upload, for which a flag is left to be picked up.
    if (dialog.job) {
      dialog.job->cancel();
      dialog.details_thread.request_stop();
    } else {
      dialog.stop_upload = true;
    }
  });
}

void file_row(ui::Ui& ui, const fs::path& file, const ExportProject& project) {
  dialog_row(ui, "File", [&](ui::Ui& cell) {
    ui::Layout l = ui::Layout::left_to_right();
    l.cross_size = 30;
    cell.scope(l, [&](ui::Ui& row) {
      row.label(file.filename().string(), 13, ui::active_palette()[Role::text], ui::Wrap::None);
      ui::Response show = ui::icon_button(row, ui::Icon::Folder, 13, "Show in the file manager",
                                          ui::active_palette()[Role::text]);
      // The button shows even without a reveal function; a click then does nothing.
      if (show.clicked && project.reveal) project.reveal(file);
    });
  });
  ui.add_space(4);
}

// After a shared export the rows come from that upload, with its video and poster addresses where
// given. Otherwise only the project's page is known, and without one there are no rows.
void links_section(ui::Ui& ui, ExportDialog& dialog, const ShareServices& services) {
  const ui::Palette p = ui::active_palette();
  ui.add_space(6);
  small_heading(ui, "Links");
  const ShareFailed* failed =
      dialog.share_outcome ? std::get_if<ShareFailed>(&*dialog.share_outcome) : nullptr;
  if (dialog.share_after_export && failed != nullptr) {
    ui.label(fmt::format("The upload failed: {}", failed->message), 13, p[Role::danger]);
    ui.add_space(4);
  }
  std::optional<ShareLinks> links;
  const bool shared = dialog.share_after_export && share_done(dialog);
  if (shared) {
    const auto& done = std::get<ShareDone>(*dialog.share_outcome);
    links = ShareLinks{done.page_url, done.video_url, done.poster_url};
  } else if (auto page = dialog_share_link(dialog, services)) {
    links = ShareLinks{*page, std::nullopt, std::nullopt};
  }
  if (links) {
    // The details describe this export, so their title goes only with the links of its own upload,
    // not with an earlier page.
    const std::string title = shared && dialog.details ? dialog.details->title : std::string();
    for (const SnippetRow& row : share_snippets(*links, title)) {
      dialog_row(ui, row.label, [&](ui::Ui& cell) {
        // The row is recognised by its label: the text must stay equal to the one share_snippets
        // gives, or the page loses its box with the QR switch.
        if (row.label == "Page") {
          ui::readonly_text_box(cell, row.value, &dialog.show_qr);
        } else {
          ui::copyable_text(cell, row.value, row.explanation);
        }
      });
      ui.add_space(4);
    }
  }
  if (!dialog.share_after_export) ui::hint_label(ui, kProjectLinkHint);
}

void details_section(ui::Ui& ui, const ExportDialog& dialog) {
  // The caller must have checked that there are details.
  const engine::VideoDetails& d = *dialog.details;
  ui.add_space(6);
  small_heading(ui, d.by_assistant ? "Details \u00b7 written by AI" : "Details");
  const auto copy_row = [&](std::string_view label, std::string_view value, std::string_view hover) {
    dialog_row(ui, label, [&](ui::Ui& cell) { ui::copyable_text(cell, value, hover); });
    ui.add_space(4);
  };
  copy_row("Title", d.title, "Copy the title");
  // Description and tags are left out when empty, while the title row is always drawn.
  if (!d.description.empty())
    copy_row("Description", d.description, "Copy the description (with the chapters)");
  if (!d.tags.empty()) copy_row("Tags", fmt::format("{}", fmt::join(d.tags, ", ")), "Copy the tags");
  if (dialog.result && *dialog.result)
    ui::hint_label(ui, fmt::format("Also saved beside the video in {}.",
                                   media::details_file_path(**dialog.result).filename().string()));
}

void result_view(ui::Ui& ui, ExportDialog& dialog, const ExportProject& project,
                 const ShareServices& services) {
  if (dialog.result && *dialog.result) file_row(ui, **dialog.result, project);
  // An export that was shared keeps its links section, and with it the upload's error, even if
  // sharing is no longer possible now.
  if (dialog.share_after_export || can_share(services)) links_section(ui, dialog, services);
  if (dialog.details) details_section(ui, dialog);
  ui.add_space(10);
  ui.horizontal([&](ui::Ui& row) {
    if (ui::primary_button(row, "Done").clicked) {
      // Clears what holds the window open but leaves share_outcome, so the last uploaded page can
      // still be offered on the settings page.
      dialog.result.reset();
      dialog.share_after_export = false;
    }
  });
}

}  // namespace

void export_progress_dialog(ui::Ui& ui, ExportDialog& dialog, const ExportProject& project,
                            const ShareServices& services) {
  switch (export_view(dialog)) {
    case ExportView::Settings:
      settings_page(ui, dialog, project, services);
      return;
    case ExportView::Failure:
      failure_view(ui, dialog);
      return;
    case ExportView::Progress:
      top_part(ui, dialog, project, true);
      progress_view(ui, dialog);
      return;
    case ExportView::Result:
      top_part(ui, dialog, project, false);
      result_view(ui, dialog, project, services);
      return;
  }
}

void update_export_window(ui::Ui& root, ExportDialog& dialog, const ExportProject& project,
                          const ShareServices& services) {
  ui::Context& ctx = root.ctx();
  // Draining comes first so that Escape, the visibility test and the page all work on the same,
  // newest state.
  drain_export_job(dialog);
  // Escape acts on the settings page and on a running job only. Once the job is gone, an upload or
  // a result is left through its own button.
  if ((dialog.settings_open || dialog.job) && ctx.key_pressed(ui::Key::Escape)) export_escape(dialog);
  // Progress messages do not cause a frame by themselves; without a wake function this timer is
  // what gets them read.
  if (dialog.job && !project.wake) ctx.request_repaint_after(kProgressFrameSeconds);
  if (!export_window_shown(dialog)) return;
  root.modal("export", [&](ui::Ui& layer) {
    const ui::Palette p = ui::active_palette();
    const Rect screen = layer.clip_rect();
    layer.painter().rect_filled(screen, 0, p[Role::scrim]);
    // The card is as high as its contents were in the previous frame; the
    // settings page has one height whatever its format and its Advanced
    // section (its options scroll inside), so that Export and Cancel stay
    // where they first showed.
    float& content_h = *[&] {
      // Before anything has been measured the contents are taken to be 300 high.
      float* h = ctx.memory_get<float>("export-window-height");
      return h != nullptr ? h : &ctx.memory_put<float>("export-window-height", 300.0f);
    }();
    const bool settings = export_view(dialog) == ExportView::Settings;
    // The settings card keeps its fixed height while the screen allows it: on a screen 400 high it
    // is at most 376, and it does not go below 200. The other pages use the measured height plus
    // 20 above and 20 below.
    const float card_h = settings
                             ? std::min(kExportSettingsHeight + 40, std::max(screen.height() - 24, 200.0f))
                             : content_h + 40;
    const Vec2 size{kExportWindowWidth + 44, card_h};
    Rect card = Rect::from_center_size(screen.center(), size);
    // A card taller than the screen keeps its top 12 below the screen's edge, so the heading stays
    // visible and the overflow is at the bottom.
    if (card.min.y < screen.min.y + 12) card = Rect::from_min_size({card.min.x, screen.min.y + 12}, size);
    // On whole points, so that the buttons' place does not wobble between sizes.
    card = Rect::from_min_size({std::floor(card.min.x), std::floor(card.min.y)}, size);
    layer.painter().rect_filled(card, 10, p[Role::bg]);
    layer.painter().rect_stroke(card, 10, ui::Stroke{1, p[Role::border]});
    // The settings page is held to the card because it fills its space from top to bottom. The
    // other pages may reach down to the screen's edge, so that their natural height can be
    // measured and not the height of the old card.
    const Rect inner{{card.min.x + 22, card.min.y + 20},
                     {card.max.x - 22, settings ? card.max.y - 20 : std::max(screen.max.y, card.max.y)}};
    layer.child(inner, ui::Layout::top_down(), [&](ui::Ui& ui) {
      export_progress_dialog(ui, dialog, project, services);
      const float used = ui.min_rect().height();
      // The new height takes effect one frame later: contents of 420 on the first frame are drawn
      // in a card of 340, then the repaint gives 460. Repainting only on a change lets the window
      // come to rest.
      if (used != content_h) {
        content_h = used;
        ctx.request_repaint();
      }
    });
  });
}

}  // namespace cw::studio
