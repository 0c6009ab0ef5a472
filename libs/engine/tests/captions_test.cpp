/*
 * Follows captions from transcript items to words, lines, cues and finally SRT and VTT text, and
 * checks how a line looks while it plays. Words and lines carry source times; cues carry timeline
 * times, so the cue tests first build segments from slices. Most tests use small inputs with exact
 * numbers. The last one runs a whole transcript against golden files and has ffmpeg read the
 * results.
 */
#include "cw/engine/captions.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/project/envelope.hpp"
#include "scene_builders.hpp"
#include "test_data.hpp"

namespace cw::engine {
namespace {

using testing::card;
using testing::read_data;
using testing::recording;

// Without a type the item counts as speech and stays in under either SoundLabels setting.
project::TranscriptItem item(std::string text, double start, double end,
                             std::optional<std::string> type = std::nullopt) {
  project::TranscriptItem i;
  i.text = std::move(text);
  i.start_ms = start;
  i.end_ms = end;
  i.type = std::move(type);
  return i;
}

CaptionWord word(std::string text, double start, double end) {
  return {std::move(text), start, end};
}

std::vector<std::string> texts(const CaptionLine& line) {
  std::vector<std::string> out;
  for (const auto& w : line.words) out.push_back(w.text);
  return out;
}

// Keeps only the words of each line, so the line-break cases need not spell out times.
std::vector<std::vector<std::string>> line_texts(const std::vector<CaptionLine>& lines) {
  std::vector<std::vector<std::string>> out;
  for (const auto& l : lines) out.push_back(texts(l));
  return out;
}

TEST(CaptionWords, TrimsSkipsAndSortsItems) {
  const std::vector<project::TranscriptItem> items = {
      item(" second ", 200, 300),
      item("\xE3\x80\x80\t", 250, 260),  // ideographic space and a tab: blank
      item("[music]", 100, 150, "sound-label"),
      item("first", 100, 90),  // an end before the start is raised to it
      item("tie", 200, 210),
      item("lost", NAN, 50),
  };
  // The second argument is added to every time, so "first" at 100 becomes 1100. "lost" goes
  // because its start is NaN, and "[music]" because sound labels are skipped.
  const auto speech = caption_words(items, 1000, SoundLabels::skip);
  // "second" and "tie" both start at 200 and must stay in the order they were given.
  EXPECT_EQ(speech, (std::vector<CaptionWord>{word("first", 1100, 1100), word("second", 1200, 1300),
                                              word("tie", 1200, 1210)}));
  const auto all = caption_words(items, 0, SoundLabels::keep);
  // The blank item and the one without a start are still dropped when labels are kept.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], word("[music]", 100, 150));
  EXPECT_EQ(all[1].text, "first");
  EXPECT_TRUE(caption_words({}, 0, SoundLabels::keep).empty());
}

TEST(CaptionLines, BreaksAtBudgetsPausesAndSentenceEnds) {
  // With one space between them these two words take 20 + 1 + 21 = 42 characters, exactly the
  // budget used below.
  const std::string w20(20, 'a');
  const std::string w21(21, 'b');
  struct Case {
    const char* name;
    std::vector<CaptionWord> words;
    std::uint64_t max_chars;
    std::uint64_t max_words;
    std::vector<std::vector<std::string>> lines;
  };
  // Each case sits on a limit. The pause from 100 to 1300 is 1200 ms and holds the line, while
  // 1400 to 2601 is 1201 and breaks it. In the mostly CJK case four words take 17 characters and
  // the fifth would make 26, over 23. With half the words CJK the line takes 27, which fits only
  // because the budget is still 42.
  const std::vector<Case> cases = {
      {"20 + 1 + 21 fits 42; a third word does not",
       {word(w20, 0, 10), word(w21, 20, 30), word("c", 40, 50)},
       42,
       no_limit,
       {{w20, w21}, {"c"}}},
      {"characters are scalar values, not bytes",
       {word("\xC3\xA9\xC3\xA9\xC3\xA9", 0, 1), word("\xC3\xBC\xC3\xBC", 2, 3)},
       6,
       no_limit,
       {{"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xBC\xC3\xBC"}}},
      {"a pause of exactly 1200 ms keeps the line",
       {word("a", 0, 100), word("b", 1300, 1400), word("c", 2601, 2700)},
       42,
       no_limit,
       {{"a", "b"}, {"c"}}},
      {"a sentence end always closes the line",
       {word("Done.", 0, 10), word("Next", 20, 30), word("\xD9\x85\xD8\xAA\xD9\x89\xD8\x9F", 40, 50),
        word("\xE0\xA4\xA0\xE0\xA5\xA4", 60, 70), word("x", 80, 90)},
       42,
       no_limit,
       {{"Done."}, {"Next", "\xD9\x85\xD8\xAA\xD9\x89\xD8\x9F"}, {"\xE0\xA4\xA0\xE0\xA5\xA4"}, {"x"}}},
      {"the word budget", {word("a", 0, 1), word("b", 2, 3), word("c", 4, 5)}, 42, 2, {{"a", "b"}, {"c"}}},
      {"a word over the budget stands alone, unsplit",
       {word("a", 0, 1), word(std::string(30, 'x'), 2, 3), word("b", 4, 5)},
       10,
       no_limit,
       {{"a"}, {std::string(30, 'x')}, {"b"}}},
      // Three of five words start with Han or kana: budgets of 42 / 2 + 2 = 23.
      {"mostly CJK words halve the budgets",
       {word("\xE6\x97\xA5\xE6\x9C\xAC", 0, 1), word("\xE3\x81\x93\xE3\x82\x8C", 2, 3),
        word("\xE3\x82\xAB\xE3\x83\x8A", 4, 5), word(std::string(8, 'a'), 6, 7),
        word(std::string(8, 'b'), 8, 9)},
       42,
       no_limit,
       {{"\xE6\x97\xA5\xE6\x9C\xAC", "\xE3\x81\x93\xE3\x82\x8C", "\xE3\x82\xAB\xE3\x83\x8A",
         std::string(8, 'a')},
        {std::string(8, 'b')}}},
      {"half CJK keeps the budgets",
       {word("\xE6\x97\xA5\xE6\x9C\xAC", 0, 1), word("\xE3\x81\x93\xE3\x82\x8C", 2, 3),
        word(std::string(10, 'a'), 6, 7), word(std::string(10, 'b'), 8, 9)},
       42,
       no_limit,
       {{"\xE6\x97\xA5\xE6\x9C\xAC", "\xE3\x81\x93\xE3\x82\x8C", std::string(10, 'a'),
         std::string(10, 'b')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_texts(caption_lines(c.words, c.max_chars, c.max_words)), c.lines);
  }
  // No words must give no lines, not one empty line.
  EXPECT_TRUE(caption_lines({}, 42, no_limit).empty());
}

TEST(CaptionLines, HoldEndsAtTheNextLine) {
  const std::vector<CaptionWord> words = {word("One.", 1000, 2000), word("Two.", 2300, 2600),
                                          word("Three", 5000, 5500)};
  // The first two lines close at their full stops; "Three" therefore starts a line of its own.
  const auto lines = caption_lines(words, 42, no_limit);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].start_ms, 1000);
  EXPECT_EQ(lines[0].end_ms, 2300);  // the next line starts 300 ms after the last word ends
  // The full hold fits here: 2600 + 700 = 3300, well before the next line at 5000.
  EXPECT_EQ(lines[1].end_ms, 3300);
  EXPECT_EQ(lines[2].end_ms, 6200);  // the last line is held 700 ms
}

TEST(CaptionTimestamps, RoundAndNeverWrapHours) {
  // Rounding has to come before the split into fields: 59,999.5 becomes 60,000 and carries into
  // the minutes instead of showing 60 seconds. Negative and NaN times give zero, and 360,000,000
  // ms is 100 hours, which must not wrap at a day.
  const std::vector<std::pair<double, std::string>> cases = {
      {1499.5, "00:00:01,500"},       {-20, "00:00:00,000"}, {3'723'004.6, "01:02:03,005"},
      {360'000'000, "100:00:00,000"}, {NAN, "00:00:00,000"}, {0.4999, "00:00:00,000"},
      {59'999.5, "00:01:00,000"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(srt_timestamp(ms), text) << ms;
}

TEST(CaptionCues, JoinTextsWithSpacesExceptBetweenCjk) {
  // The space goes only where both neighbours are CJK; one Latin side, in either order, keeps it.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{"\xE6\x97\xA5\xE6\x9C\xAC", "\xE8\xAA\x9E"}, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},  // Han + Han
      {{"\xE3\x81\x93\xE3\x82\x8C", "\xE3\x80\x82"}, "\xE3\x81\x93\xE3\x82\x8C\xE3\x80\x82"},  // kana + 。
      {{"\xE6\x97\xA5", "Tokyo"}, "\xE6\x97\xA5 Tokyo"},
      {{"Tokyo", "\xE6\x97\xA5"}, "Tokyo \xE6\x97\xA5"},
      {{"\xEF\xBC\xA1", "\xEF\xA4\x80"},
       "\xEF\xBC\xA1\xEF\xA4\x80"},  // fullwidth A + compatibility ideograph
      {{"caf\xC3\xA9", "au", "lait"}, "caf\xC3\xA9 au lait"},
  };
  // The start and end of 0 and 1 are fillers, as only the joined text is checked.
  for (const auto& [parts, text] : cases) EXPECT_EQ(cue_text({0, 1, parts}), text);
}

TEST(CaptionCues, LeaveOutWordsTheTimelineDoesNotShow) {
  // On the timeline the first slice fills 0 to 1000 and the second 1000 to 2000; source 1000 to
  // 5000 is cut away.
  const std::vector<project::Slice> slices = {recording("a", 0, 1000), recording("b", 5000, 6000)};
  const auto segments = build_timeline_segments(slices);
  // The first line loses one word, the second loses both and gives no cue, and the third has a
  // word on each side of the cut.
  const std::vector<CaptionLine> lines = {
      {{word("kept", 100, 200), word("cut", 2000, 2100)}, 100, 2800},
      {{word("all", 3000, 3100), word("cut", 3200, 3300)}, 3000, 4000},
      {{word("split", 900, 950), word("across", 5100, 5200)}, 900, 5900},
  };
  const auto cues = caption_cues(lines, segments);
  ASSERT_EQ(cues.size(), 3u);
  // "kept" runs to the end of its footage: the hold cannot show the cut.
  EXPECT_EQ(cues[0], (CaptionCue{100, 1000, {"kept"}}));
  // One line becomes two cues here, since its words are shown by slices that do not touch in the
  // source.
  EXPECT_EQ(cues[1], (CaptionCue{900, 950, {"split"}}));
  // Source 5100 is 100 ms into the second slice, so 1100. The line's end at 5900 maps to 1900, and
  // the held cue stops 1 ms short of that.
  EXPECT_EQ(cues[2], (CaptionCue{1100, 1899, {"across"}}));
  EXPECT_TRUE(caption_cues(lines, {}).empty());
  EXPECT_EQ(captions_to_srt(lines, {}), "");
  // The header is there even when there are no cues.
  EXPECT_EQ(captions_to_vtt(lines, {}), "WEBVTT\n\n");
}

TEST(CaptionCues, EndRunsOnOverFootageThatContinuesWithoutACut) {
  // A slice split in two: the word's end lies in the second half.
  const std::vector<project::Slice> slices = {recording("a", 0, 1000), recording("b", 1000, 2000, 2)};
  const auto segments = build_timeline_segments(slices);
  const std::vector<CaptionLine> lines = {{{word("over", 900, 1100)}, 900, 1100}};
  EXPECT_EQ(caption_cues(lines, segments), (std::vector<CaptionCue>{{900, 1200, {"over"}}}));
}

TEST(CaptionCues, ZeroLengthCuesLastOneMillisecond) {
  const std::vector<project::Slice> slices = {recording("a", 0, 1000)};
  const auto segments = build_timeline_segments(slices);
  // Word and line both start and end at 500; the cue is stretched to 501 so that it has some
  // length.
  const std::vector<CaptionLine> lines = {{{word("blip", 500, 500)}, 500, 500}};
  EXPECT_EQ(caption_cues(lines, segments), (std::vector<CaptionCue>{{500, 501, {"blip"}}}));
}

TEST(CaptionFiles, EscapeMarkupAndKeepEachCueOneBlock) {
  const std::vector<project::Slice> slices = {recording("a", 0, 10'000)};
  const auto segments = build_timeline_segments(slices);
  // The second word holds a blank line, which would end a cue block early, and an arrow like the
  // one in timing lines.
  const std::vector<CaptionLine> lines = {{{word("a<b>&c", 0, 400), word("x\n\ny-->z", 500, 900)}, 0, 1600}};
  // Each newline turns into one space, hence the two spaces after x. VTT escapes the markup
  // characters, which also breaks up the arrow.
  EXPECT_EQ(captions_to_vtt(lines, segments),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.599\na&lt;b&gt;&amp;c x  y--&gt;z\n\n");
  // SRT gets the same newline treatment but keeps <, > and & as they are, and puts a comma before
  // the milliseconds.
  EXPECT_EQ(captions_to_srt(lines, segments), "1\n00:00:00,000 --> 00:00:01,599\na<b>&c x  y-->z\n\n");
}

TEST(CaptionAt, FindsTheLineAndRevealsItsWords) {
  const std::vector<CaptionLine> lines = {
      {{word("one", 1000, 1200), word("two", 1300, 1500), word("three", 1600, 1800)}, 1000, 2500},
      {{word("four", 3000, 3200)}, 3000, 3900},
  };
  const CaptionAnimation plain{false, CaptionEntrance::none, CaptionGrowth::centred};
  // A line shows from its start up to, but not including, its end, so 1000 is in and 2500 is out.
  EXPECT_FALSE(caption_at(lines, 999, plain));
  EXPECT_FALSE(caption_at(lines, 2500, plain));  // a line's end shows nothing
  EXPECT_FALSE(caption_at(lines, 3900, plain));
  EXPECT_FALSE(caption_at(lines, NAN, plain));

  const auto at_start = caption_at(lines, 1000, plain);
  ASSERT_TRUE(at_start);
  EXPECT_EQ(at_start->growth, CaptionGrowth::centred);
  ASSERT_EQ(at_start->words.size(), 3u);
  // Without word-by-word reveal the later words are visible from the start, though only the word
  // being spoken is current.
  for (const auto& w : at_start->words) EXPECT_TRUE(w.visible && w.opacity == 1 && w.offset == 0);
  EXPECT_TRUE(at_start->words[0].current);
  EXPECT_FALSE(at_start->words[1].current);

  const CaptionAnimation sliding{true, CaptionEntrance::slide, CaptionGrowth::left_anchored};
  // At 1380 the first word is over, the second began 80 ms ago and the third starts only at 1600,
  // so one call covers a settled, an entering and a hidden word.
  const auto view = caption_at(lines, 1380, sliding);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->words.size(), 3u);
  EXPECT_EQ(view->words[0], (WordState{"one", 1, 0, true, false}));
  EXPECT_EQ(view->words[1], (WordState{"two", 0.75f, 0.25f, true, true}));  // 80 ms after its reveal
  EXPECT_EQ(view->words[2], (WordState{"three", 0, 0, false, false}));

  const CaptionAnimation fading{false, CaptionEntrance::fade, CaptionGrowth::entire_line};
  const auto faded = caption_at(lines, 3080, fading);
  ASSERT_TRUE(faded);
  // A fade reaches the same 0.75 after 80 ms as the slide, but the offset stays 0.
  EXPECT_EQ(faded->words[0], (WordState{"four", 0.75f, 0, true, true}));
  // By 160 ms after the word's start the entrance is complete.
  EXPECT_EQ(caption_at(lines, 3160, fading)->words[0].opacity, 1);
}

// Finds ffmpeg on PATH, as the test machines install it.
std::filesystem::path find_ffmpeg() {
  const char* path = getenv("PATH");
  // An unset PATH is read as an empty one, because a stream can't be built from a null pointer.
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    auto candidate = std::filesystem::path(dir) / "ffmpeg";
    // Empty entries are skipped, so a file in the current directory is not picked up. The first
    // executable match wins, as in a shell.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // An empty path means not found; the caller has to test for it before running anything.
  return {};
}

// ok holds only if the process started, its output was read and it exited with success. When it
// can't start, err carries the reason.
struct ToolRun {
  bool ok = false;
  std::string out;
  std::string err;
};

ToolRun run_ffmpeg(const std::filesystem::path& ffmpeg, std::vector<std::string> args) {
  Command command(ffmpeg, std::move(args));
  // With no input to read, ffmpeg can't stop and wait for a key.
  command.stdin_mode = Stdio::Null;
  command.stdout_mode = Stdio::Pipe;
  command.stderr_mode = Stdio::Pipe;
  auto process = Process::start(command);
  if (!process) return {false, "", process.error().to_string()};
  // Output is read to its end before the wait. The other way round, a child that filled the pipe
  // would block and the wait would never return.
  auto out = process->read_stdout_to_end();
  auto status = process->wait();
  return {out && status && status->success(), out ? *out : "", process->stderr_bytes()};
}

// Reordered slices, a title card, a doubled speed, a split and cuts.
std::vector<project::Slice> fixture_slices() {
  // Slice b comes after a although its footage is earlier, c1 and c2 touch at 9000 so a cue can
  // run across them, and source 10,000 to 12,000 is in no slice.
  return {recording("a", 4000, 8000),  card("card", 8000, 1500),      recording("b", 0, 4000, 0.5),
          recording("c1", 8000, 9000), recording("c2", 9000, 10'000), recording("d", 12'000, 14'000)};
}

TEST(CaptionFiles, FixtureTranscriptMatchesGoldenAndReadsInFfmpeg) {
  auto envelope = project::Envelope::from_json(read_data("captions_transcript.json"));
  // These have to be ASSERTs, since the values are used right after and a failed parse holds none.
  ASSERT_TRUE(envelope) << envelope.error().to_string();
  auto transcript = project::TranscriptFile::deserialize(std::move(envelope->json));
  ASSERT_TRUE(transcript) << transcript.error().to_string();

  const auto words = caption_words(transcript->transcript, 0, SoundLabels::skip);
  const auto lines = caption_lines(words, 42, no_limit);
  const auto slices = fixture_slices();
  const auto segments = build_timeline_segments(slices);
  const std::string srt = captions_to_srt(lines, segments);
  const std::string vtt = captions_to_vtt(lines, segments);
  EXPECT_EQ(srt, read_data("captions_golden.srt"));
  EXPECT_EQ(vtt, read_data("captions_golden.vtt"));

  const auto cues = caption_cues(lines, segments);
  // Lines come in source order but the slices are reordered, so this checks that cues are sorted
  // by timeline start. Equal starts are allowed.
  for (std::size_t i = 1; i < cues.size(); ++i) EXPECT_LE(cues[i - 1].start_ms, cues[i].start_ms) << i;

  const auto ffmpeg = find_ffmpeg();
  // A missing ffmpeg fails the test rather than skipping it, so the check can't drop out
  // unnoticed.
  ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not on PATH";
  const cw::testing::TempFolder temp;
  const std::filesystem::path& folder = temp.path();
  for (const auto& [name, text] : {std::pair{"captions.srt", srt}, std::pair{"captions.vtt", vtt}}) {
    const auto file = folder / name;
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before ffmpeg opens it. Binary mode keeps the newlines as written.
    std::ofstream(file, std::ios::binary) << text;
    SCOPED_TRACE(name);
    // The null muxer takes no subtitle stream unless one is mapped and
    // encoded, so every cue is decoded here.
    const ToolRun read = run_ffmpeg(ffmpeg, {"-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                                             file.string(), "-map", "0:s", "-c:s", "ass", "-f", "null", "-"});
    EXPECT_TRUE(read.ok) << read.err;
    // At log level "error" ffmpeg prints only problems, so empty output means that it accepted
    // every cue. The exit status alone could miss a cue it complained about and passed over.
    EXPECT_EQ(read.err, "");
    // What ffmpeg understood, written back as SubRip, is the golden file.
    const ToolRun back = run_ffmpeg(
        ffmpeg, {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", file.string(), "-f", "srt", "-"});
    EXPECT_TRUE(back.ok) << back.err;
    // The VTT file must come back as the same SubRip text, which shows that both formats carry
    // equal times and that the escapes decode to the original characters.
    EXPECT_EQ(back.out, read_data("captions_golden.srt"));
  }
}

}  // namespace
}  // namespace cw::engine
