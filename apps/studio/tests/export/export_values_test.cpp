// The export window's pure values: snippets and escaping, the settings
// page's choices, the views' headings, the progress line and the picture size.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "export/export_window.hpp"
#include "export/share_links.hpp"

namespace cw::studio {
namespace {

using namespace std::chrono_literals;

TEST(ShareSnippets, RowsAndEscaping) {
  // The title carries the awkward cases: the outer blanks are trimmed in both snippets, the
  // brackets are dropped in Markdown, where they delimit the link text, and the ampersand is
  // escaped only in the HTML.
  const std::string title = "  Demo [beta] & more  ";
  struct Case {
    const char* name;
    // The addresses are given in the order page, video, poster. Without a video both the Video
    // file and Embed rows disappear; without a poster Markdown becomes a plain text link and the
    // embed loses its poster attribute.
    ShareLinks links;
    std::string title;
    std::vector<SnippetRow> rows;
  };
  const std::string page_why = "The page anyone can watch: paste it in a message, email or ticket";
  const std::string video_why = "The MP4 itself, for players and tools that take a video address";
  const std::string md_why = "For GitHub, Notion and docs: the poster image, linked to the page";
  const std::string embed_why = "HTML for a web page: the video plays right there";
  const std::vector<Case> cases{
      {"three addresses",
       {"P", "V", "R"},
       title,
       {{"P", "Page", page_why},
        {"V", "Video file", video_why},
        {"[![Demo beta & more](R)](P)", "Markdown", md_why},
        {R"(<video src="V" poster="R" controls playsinline width="640" title="Demo [beta] &amp; more"></video>)",
         "Embed", embed_why}}},
      {"no poster",
       {"P", "V", std::nullopt},
       title,
       {{"P", "Page", page_why},
        {"V", "Video file", video_why},
        {"[Demo beta & more](P)", "Markdown", md_why},
        {R"(<video src="V" controls playsinline width="640" title="Demo [beta] &amp; more"></video>)",
         "Embed", embed_why}}},
      {"page only",
       {"P", std::nullopt, std::nullopt},
       title,
       {{"P", "Page", page_why}, {"[Demo beta & more](P)", "Markdown", md_why}}},
      {"empty title",
       {"P", "V", std::nullopt},
       " ",
       {{"P", "Page", page_why},
        {"V", "Video file", video_why},
        {"[Watch the video](P)", "Markdown", md_why},
        {R"(<video src="V" controls playsinline width="640" title="Watch the video"></video>)", "Embed",
         embed_why}}},
      // Escaping happens in the embed only.
      {"addresses to escape",
       {"https://p/?a=1&b=\"<", "https://v/?a=1&b=\"<", std::nullopt},
       "T",
       {{"https://p/?a=1&b=\"<", "Page", page_why},
        {"https://v/?a=1&b=\"<", "Video file", video_why},
        {"[T](https://p/?a=1&b=\"<)", "Markdown", md_why},
        {R"(<video src="https://v/?a=1&amp;b=&quot;&lt;" controls playsinline width="640" title="T"></video>)",
         "Embed", embed_why}}},
  };
  // Comparing whole vectors checks the number and order of the rows as well as their text.
  for (const Case& c : cases) EXPECT_EQ(share_snippets(c.links, c.title), c.rows) << c.name;

  EXPECT_EQ(escape_html("It's <b>&</b>"), "It''s &lt;b&gt;&amp;&lt;/b&gt;");
  // A double quote needs no escape in element text; only the attribute version below has to
  // replace it, because it would end the attribute's value.
  EXPECT_EQ(escape_html("say \"hi\""), "say \"hi\"");
  EXPECT_EQ(escape_html_attribute("a&\"<>'"), "a&amp;&quot;&lt;>'");
}

TEST(ExportDialogValues, SizeHintFormatSwitchAndFallbacks) {
  // The first argument is the output height and the width follows the source's shape: 720 * 1920 /
  // 1080 = 1280.
  EXPECT_EQ(size_hint(720, 1920, 1080), "1280 px \u00d7 720 px");
  EXPECT_EQ(size_hint(1080, 1000, 1000), "1080 px \u00d7 1080 px");
  // The exact width would be 720 * 1080 / 1920 = 405; the hint shows the even number below it.
  EXPECT_EQ(size_hint(720, 1080, 1920), "404 px \u00d7 720 px");
  // A side never goes below 2, the smallest even size, so a height of 1 gives 2 by 2.
  EXPECT_EQ(size_hint(1, 1000, 1000), "2 px \u00d7 2 px");

  // These values all differ from the GIF defaults expected below, so each field shows whether the
  // switch reset it or kept it.
  ExportDialog d;
  d.frame_rate = 24;
  d.resolution = 2160;
  d.compression = 3;
  d.codec = media::VideoCodec::ProRes;
  d.include_audio = false;
  // Switching resets frame rate, resolution and compression to the new format's defaults. Codec
  // and audio choice are kept, so a return to MP4 finds them as they were.
  switch_format(d, ExportFormat::Gif);
  EXPECT_EQ(d.frame_rate, 15);
  EXPECT_EQ(d.resolution, 480u);
  EXPECT_EQ(d.compression, 0);
  EXPECT_EQ(d.codec, media::VideoCodec::ProRes);
  EXPECT_FALSE(d.include_audio);
  // Changed before switching back, so the 60 below is the MP4 default, neither this rate nor the
  // 24 chosen at the start.
  d.frame_rate = 10;
  switch_format(d, ExportFormat::Mp4);
  EXPECT_EQ(d.frame_rate, 60);
  EXPECT_EQ(d.resolution, 1080u);
  EXPECT_EQ(d.compression, 1);

  struct Pick {
    const char* name;
    std::size_t got;
    std::size_t want;
  };
  // Each lookup returns a position in the list offered for that format. A value not in the list
  // gets a fixed position: the first for frame rates and codecs, the second for the resolution and
  // compression cases here. Matching is exact, so 29.97 is not rounded to a neighbouring rate.
  const Pick picks[]{
      {"60 fps in MP4", frame_rate_index(ExportFormat::Mp4, 60), 0},
      {"24 fps in MP4", frame_rate_index(ExportFormat::Mp4, 24), 4},
      {"60 fps in GIF falls back to the first", frame_rate_index(ExportFormat::Gif, 60), 0},
      {"15 fps in GIF", frame_rate_index(ExportFormat::Gif, 15), 4},
      {"29.97 fps falls back", frame_rate_index(ExportFormat::Mp4, 29.97), 0},
      {"4K", resolution_index(ExportFormat::Mp4, 2160), 2},
      {"480 in MP4 falls back to the middle", resolution_index(ExportFormat::Mp4, 480), 1},
      {"480 in GIF", resolution_index(ExportFormat::Gif, 480), 0},
      {"Web (Low) in MP4", compression_index(ExportFormat::Mp4, 3), 3},
      {"Web in GIF falls back to the second", compression_index(ExportFormat::Gif, 2), 1},
      {"stored 7 falls back", compression_index(ExportFormat::Mp4, 7), 1},
      {"H.264", codec_index(media::VideoCodec::H264), 0},
      {"HEVC", codec_index(media::VideoCodec::Hevc), 1},
      {"ProRes", codec_index(media::VideoCodec::ProRes), 2},
      {"stored 3 shows H.264", codec_index(media::VideoCodec::Gif), 0},
      {"WebM", codec_index(media::VideoCodec::WebM), 3},
      {"out of range shows H.264", codec_index(static_cast<media::VideoCodec>(9)), 0},
  };
  for (const Pick& p : picks) EXPECT_EQ(p.got, p.want) << p.name;
  // The way back from a menu row to a codec. A row is a position and not the enum's own value, so
  // it must go through this function rather than a cast.
  EXPECT_EQ(codec_of_index(3), media::VideoCodec::WebM);
  EXPECT_EQ(shortest_number(60), "60");
  EXPECT_EQ(shortest_number(29.97), "29.97");
}

TEST(ExportDialogValues, ShareLinkOrder) {
  ShareServices services = unavailable_share_services();
  services.share_page_url = [](std::string_view id) { return fmt::format("https://cw.example/p/{}", id); };
  ExportDialog d;
  // With neither a project id nor a finished share there is nothing to link to, and a failed share
  // below adds nothing.
  EXPECT_EQ(dialog_share_link(d, services), std::nullopt);
  d.share_outcome = ShareFailed{"offline"};
  EXPECT_EQ(dialog_share_link(d, services), std::nullopt);
  d.share_outcome = ShareDone{"https://cw.example/s/last", "https://v", std::nullopt};
  EXPECT_EQ(dialog_share_link(d, services), "https://cw.example/s/last");
  d.project_id = "abc";
  // The project's own page, built from its id, wins over the address left by the last share.
  EXPECT_EQ(dialog_share_link(d, services), "https://cw.example/p/abc");
  // A reason for being unavailable overrides both sources, although the project id and the
  // finished share are still set.
  services.unavailable = "The Clipwright online service is not configured in this build.";
  EXPECT_EQ(dialog_share_link(d, services), std::nullopt);
}

// The headings and the progress line, with a job held or not: a real job
// handle is not needed for the rules, so the table marks "job" by holding a
// channel-backed stand-in in the dialog only where the rule reads it.
struct Situation {
  const char* name;
  bool job;
  bool share_after;
  std::optional<ShareProgress> share_progress;
  std::optional<ShareOutcome> outcome;
  std::string heading;
};

TEST(ExportWindowValues, HeadingsProgressAndPicture) {
  // The rows show which state wins: a held job first, then a running upload, then the share's
  // outcome. An old ShareDone counts only if this export was meant to be shared.
  const std::vector<Situation> table{
      {"job, sharing", true, true, std::nullopt, std::nullopt, "Exporting and sharing\u2026"},
      {"job", true, false, std::nullopt, std::nullopt, "Exporting\u2026"},
      {"uploading", false, true, ShareProgress{0.5, "Uploading"}, std::nullopt, "Uploading\u2026"},
      {"shared", false, true, std::nullopt, ShareDone{"https://p", {}, {}}, "Exported and shared"},
      {"upload failed", false, true, std::nullopt, ShareFailed{"x"}, "Export complete"},
      {"done but not shared now", false, false, std::nullopt, ShareDone{"https://p", {}, {}},
       "Export complete"},
      {"plain", false, false, std::nullopt, std::nullopt, "Export complete"},
  };
  for (const Situation& s : table) {
    ExportDialog d;
    if (s.job) {
      // A job on a missing package: it ends at once with its error, but is held until drained.
      auto [tx, rx] = make_channel<engine::VideoDetails>();
      exporter::ExportSettings settings;
      settings.project_folder = "/nonexistent/Demo.clipwright";
      // Nothing drains this job's messages here, so the dialog keeps holding it even if its work
      // has already ended.
      d.job.emplace(exporter::ExportJob::start(settings, std::move(rx)));
    }
    // A path rather than an error, so without a job or an upload the view is Result and not
    // Failure.
    if (!s.job) d.result = std::filesystem::path("/p/Demo.mp4");
    d.share_after_export = s.share_after;
    d.share_progress = s.share_progress;
    d.share_outcome = s.outcome;
    EXPECT_EQ(export_heading(d), s.heading) << s.name;
    // The condition covers both operands: either a held job or an upload under way selects the
    // progress view.
    EXPECT_EQ(export_view(d), s.job || s.share_progress ? ExportView::Progress : ExportView::Result)
        << s.name;
  }

  // Times are passed to progress_line as t0 plus an offset, so the estimates can be checked
  // without waiting.
  const auto t0 = std::chrono::steady_clock::now();
  ExportDialog d;
  {
    auto [tx, rx] = make_channel<engine::VideoDetails>();
    exporter::ExportSettings settings;
    settings.project_folder = "/nonexistent/Demo.clipwright";
    d.job.emplace(exporter::ExportJob::start(settings, std::move(rx)));
  }
  d.start_time = t0;
  struct Step {
    const char* name;
    bool known;
    std::uint64_t done, total;
    bool share_after;
    std::chrono::seconds after;
    double fraction;
    std::string caption;
  };
  // Half the frames in 30 s leaves about 30 s for the rest. When a share follows, rendering fills
  // only the first 70 % of the bar, so 100 of 100 frames gives 0.7. At 1 % the caption does not
  // yet give an estimate.
  const Step steps[]{
      {"before any progress", false, 0, 0, false, 5s, 0, "Preparing\u2026"},
      {"at 1 %", true, 1, 100, false, 5s, 0.01, "Preparing\u2026"},
      {"at 50 % after 30 s", true, 50, 100, false, 30s, 0.5, "Rendering the video \u00b7 about 30s left"},
      {"sharing, every frame written", true, 100, 100, true, 30s, 0.7,
       "Rendering the video \u00b7 about 0s left"},
      {"a total of 0 counts as 1", true, 0, 0, false, 30s, 0, "Preparing\u2026"},
  };
  for (const Step& s : steps) {
    d.progress_known = s.known;
    d.frames_done = s.done;
    d.frames_total = s.total;
    d.share_after_export = s.share_after;
    const ProgressLine line = progress_line(d, t0 + s.after);
    EXPECT_NEAR(line.fraction, s.fraction, 1e-9) << s.name;
    EXPECT_EQ(line.caption, s.caption) << s.name;
    // The rounded percentage is compared too, since that is the form a reader of the bar sees.
    EXPECT_EQ(fmt::format("{:.0f}%", line.fraction * 100), fmt::format("{:.0f}%", s.fraction * 100))
        << s.name;
  }
  // The upload at half its way.
  d.job.reset();
  d.share_after_export = true;
  d.share_progress = ShareProgress{0.5, "Uploading the video"};
  // The upload fills the remaining 30 %: 0.7 + 0.5 * 0.3 = 0.85. Its caption comes from the
  // upload's own message, not from a time estimate.
  const ProgressLine upload = progress_line(d, t0);
  EXPECT_NEAR(upload.fraction, 0.85, 1e-9);
  EXPECT_EQ(upload.caption, "Uploading the video");
  EXPECT_EQ(fmt::format("{:.0f}%", upload.fraction * 100), "85%");

  // While busy the picture is 220 high, so a 16:9 source is 220 * 1920 / 1080 = 391.1 wide; in the
  // result view the height is 150 and the width 266.7.
  const ui::Vec2 busy = preview_size(kExportWindowWidth, 1920, 1080, true);
  EXPECT_NEAR(busy.x, 391.1, 0.1);
  EXPECT_FLOAT_EQ(busy.y, 220);
  const ui::Vec2 done = preview_size(kExportWindowWidth, 1920, 1080, false);
  EXPECT_NEAR(done.x, 266.7, 0.1);
  EXPECT_FLOAT_EQ(done.y, 150);
  // A tall picture is limited by the height, a wide one by the width; a height of 0 counts as 1.
  EXPECT_FLOAT_EQ(preview_size(440, 1080, 1920, true).y, 220);
  // With the height taken as 1 the shape is 100 to 1, which at 220 high would be 22000 wide, so
  // the available width of 440 is the limit.
  EXPECT_FLOAT_EQ(preview_size(440, 100, 0, true).x, 440);
}

// A channel that closes without the final message is a failure, never a
// cancel; "cancelled" leaves no result and no share.
TEST(ExportWindowValues, JobChannelEndings) {
  using exporter::ExportMsg;
  {
    ExportDialog d;
    auto [tx, rx] = make_channel<ExportMsg>();
    // The send result tests false when the message was accepted, hence the negation.
    ASSERT_TRUE(!tx.send(ExportMsg{ExportMsg::Progress{1, 10}}));
    // The return value is true when the job ended without a file. It is false while the channel is
    // still open with no ending, and also after a successful finish, as in the last block.
    EXPECT_FALSE(drain_export_messages(d, rx));
    EXPECT_TRUE(d.progress_known);
    EXPECT_EQ(d.frames_done, 1u);
    { auto gone = std::move(tx); }
    // The sender was moved into a block of its own and destroyed there, which closes the channel.
    // The second drain finds it closed with no Finished message.
    EXPECT_TRUE(drain_export_messages(d, rx));
    ASSERT_TRUE(d.result.has_value());
    // The result is an optional holding either a path or an error, so has_value() alone does not
    // mean success; here it holds the error.
    EXPECT_EQ(d.result->error(), "the export stopped unexpectedly");
    EXPECT_EQ(export_view(d), ExportView::Failure);
  }
  {
    ExportDialog d;
    // Set beforehand so that the check below shows the cancel withdrew the share.
    d.share_after_export = true;
    auto [tx, rx] = make_channel<ExportMsg>();
    (void)tx.send(ExportMsg{ExportMsg::Finished{std::unexpected(std::string("cancelled"))}});
    { auto gone = std::move(tx); }
    EXPECT_TRUE(drain_export_messages(d, rx));
    // The error text "cancelled" is treated apart from other errors: no result is stored, so no
    // failure view appears and the window closes.
    EXPECT_FALSE(d.result.has_value());
    EXPECT_FALSE(d.share_after_export);
    EXPECT_FALSE(export_window_shown(d));
  }
  {
    ExportDialog d;
    d.share_after_export = true;
    // A rate set on the job's settings, so finding it in the share request shows that the request
    // carries the settings the job ran with.
    d.job_settings.frame_rate = 24;
    auto [tx, rx] = make_channel<ExportMsg>();
    const engine::VideoDetails details{"T", "", {}, false};
    (void)tx.send(ExportMsg{ExportMsg::Details{details}});
    (void)tx.send(ExportMsg{ExportMsg::Finished{std::filesystem::path("/p/Demo.mp4")}});
    // Both messages are handled in one drain. The details come first, so they are already known
    // when the finished file creates the share request.
    EXPECT_FALSE(drain_export_messages(d, rx));
    ASSERT_TRUE(d.share_request.has_value());
    EXPECT_EQ(d.share_request->output_path, "/p/Demo.mp4");
    EXPECT_EQ(d.share_request->settings.frame_rate, 24);
    EXPECT_EQ(d.share_request->details, details);
  }
}

}  // namespace
}  // namespace cw::studio
