// The export's written details: the request against a hand-written golden
// one, the reading of answers, and the thread's body on the loopback model.
#include "cw/agent/details.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "model_server.hpp"

namespace cw::agent {
namespace {

using testing::ModelServer;
using Mode = testing::Reply::Mode;

// The length of 83.5 s sits on a rounding edge, which is why the expected requests say 84 s. No
// chapter fields are set, so the request shows its "(none)" line for them. Tests take a copy and
// change just the field they are about.
engine::DetailsInput demo() {
  engine::DetailsInput in;
  in.title = "Demo";
  in.text = "hello";
  in.duration_ms = 83500;
  return in;
}

// Expects a request with at least one message whose content is a plain string. The lookups are not
// checked, so this must be given a finished request.
std::string user_text(const json::Value& request) {
  return request.as_object().find("messages")->as_array()[0].as_object().find("content")->as_string();
}

TEST(VideoDetailsRequest, MatchesTheGoldenRequest) {
  const json::Value request = write_video_details(demo());
  const std::string system = request.as_object().find("system")->as_string();
  json::Value expected = *json::parse(
      R"({"max_tokens":4000,"system":"S","output_config":{"effort":"low","format":{"type":"json_schema",)"
      R"("schema":{"type":"object","properties":{"title":{"type":"string"},"description":{"type":"string"},)"
      R"("tags":{"type":"array","items":{"type":"string"}}},"required":["title","description","tags"],)"
      R"("additionalProperties":false}}},"messages":[{"role":"user","content":"Project name: Demo\nLength: )"
      R"(84 s\n\nChapters:\n(none)\n\nTranscript:\nhello"}]})");
  // The golden text holds "S" where the instructions go. Putting the real instructions there takes
  // their wording out of the comparison, so the golden request pins the structure and the loop
  // below pins the phrases that matter.
  expected.as_object().find("system")->as_string() = system;
  EXPECT_EQ(json::to_compact(request), json::to_compact(expected));
  for (std::string_view point : {"at most 70 characters", "5 to 12 short search phrases", "no hashtags",
                                 "first paragraph", "chapter list", "transcript does not support"})
    EXPECT_NE(system.find(point), std::string::npos) << point;

  struct Case {
    double ms;
    std::string length;
  };
  // Whole seconds are rounded to the nearest: 83400 ms gives 83 and 83500 ms gives 84. 60000 ms
  // stays "60" and does not turn into minutes. Searching with the line break on both sides pins
  // the whole line, so a longer number that ends in the same digits cannot match.
  for (const Case& c : {Case{83400, "83"}, Case{83500, "84"}, Case{60000, "60"}, Case{0, "0"}}) {
    engine::DetailsInput in = demo();
    in.duration_ms = c.ms;
    EXPECT_NE(user_text(write_video_details(in)).find("\nLength: " + c.length + " s\n"), std::string::npos)
        << c.ms;
  }
  engine::DetailsInput two = demo();
  // The blanks around the title are dropped, and the chapter titles, one per line, take the place
  // of "(none)".
  two.title = "  Spaced  ";
  two.chapter_titles = {"Intro", "Setup"};
  EXPECT_EQ(user_text(write_video_details(two)),
            "Project name: Spaced\nLength: 84 s\n\nChapters:\nIntro\nSetup\n\nTranscript:\nhello");
}

TEST(VideoDetailsRequest, TheTranscriptIsCutAtItsCharacters) {
  auto transcript = [](std::string text) {
    engine::DetailsInput in = demo();
    in.text = std::move(text);
    const std::string user = user_text(write_video_details(in));
    // 12 is the length of "Transcript:\n". Everything after it is returned, so a note added after
    // the transcript is compared too.
    return user.substr(user.find("Transcript:\n") + 12);
  };
  // The limit is inclusive: 24000 characters pass untouched, while one more is dropped and
  // replaced by the note on a line of its own.
  EXPECT_EQ(transcript(std::string(24000, 'a')), std::string(24000, 'a'));
  EXPECT_EQ(transcript(std::string(24001, 'a')),
            std::string(24000, 'a') + "\n[the rest of the transcript is left out]");
  // These are 24000 characters but 72000 bytes. The text must come back whole, which shows that
  // the limit counts characters and not bytes.
  std::string wide;
  for (int i = 0; i < 24000; ++i) wide += "\u20ac";  // three bytes each
  EXPECT_EQ(transcript(wide), wide);
  for (std::string blank : {"", "  \n\t "})
    EXPECT_EQ(transcript(blank), "(no transcript: nothing is said, or it was not transcribed)");
}

// Builds the smallest reply the reader takes: a stop reason and one text block. The answer is
// itself JSON carried as a string, so a broken answer can be passed without breaking the reply
// around it.
json::Value reply_with(std::string_view answer, std::string_view stop = "end_turn") {
  json::Object block;
  block.push_back("type", json::Value("text"));
  block.push_back("text", json::Value(std::string(answer)));
  json::Object reply;
  reply.push_back("stop_reason", json::Value(std::string(stop)));
  reply.push_back("content", json::Value(json::Array{json::Value(std::move(block))}));
  return json::Value(std::move(reply));
}

TEST(DetailsReply, ReadsTheAnswerOrFails) {
  const engine::DetailsInput in = demo();
  const std::string good = R"({"title":"A","description":"B","tags":[]})";
  // The answer is the same good one, so the stop reason alone makes these two calls fail.
  EXPECT_FALSE(read_details_reply(reply_with(good, "refusal"), in));
  EXPECT_FALSE(read_details_reply(reply_with(good, "max_tokens"), in));
  // The object must be the whole answer, so text after it fails, and so does a list. A title of
  // blanks or of quotes alone is empty once it is tidied, which fails as well.
  for (std::string_view bad :
       {"", "not json", R"({"title":"A"} x)", R"(["A"])", R"({"title":"  "})", R"({"title":"\"\""})"})
    EXPECT_FALSE(read_details_reply(reply_with(bad), in)) << bad;

  // Takes the tags as raw JSON. After a failed read it reports the failure and returns an empty
  // list, so the comparisons that follow can still run.
  auto tags_of = [&](std::string tags) {
    auto d = read_details_reply(reply_with(R"({"title":"T","description":"D","tags":)" + tags + "}"), in);
    EXPECT_TRUE(d);
    return d ? d->tags : std::vector<std::string>{};
  };
  // The hash sign is removed, and "tutorial" then repeats "Tutorial" apart from case, so the first
  // spelling stays. The blank tag and the one of 61 characters are dropped.
  EXPECT_EQ(tags_of(R"(["#Tutorial","tutorial","  ",")" + std::string(61, 'a') + R"(","Editing"])"),
            (std::vector<std::string>{"Tutorial", "Editing"}));
  std::string fifteen = "[";
  for (int i = 0; i < 15; ++i) fifteen += (i ? "," : "") + ("\"tag" + std::to_string(i) + "\"");
  EXPECT_EQ(tags_of(fifteen + "]").size(), 12u);
  std::string long_tags = "[";
  // Each tag has 60 characters, still an accepted length, and ends in its own letter so that none
  // is dropped as a duplicate. Only the total length can then stop the list, before the cap of 12
  // does.
  for (int i = 0; i < 10; ++i) long_tags += (i ? ",\"" : "\"") + std::string(59, 'a') + char('a' + i) + "\"";
  EXPECT_EQ(tags_of(long_tags + "]").size(), 8u) << "8 x 62 = 496; the ninth passes 500";

  // Two text blocks make one object; curly quotes leave the title; chapters follow the description.
  json::Value two = *json::parse(
      R"({"content":[{"type":"text","text":"{\"title\":\"\u201cMy video\u201d\","},{"type":"tool_use"},)"
      R"({"type":"text","text":"\"description\":\" Hi \",\"tags\":[1,\"x\"]}"}]})");
  engine::DetailsInput chapters = in;
  chapters.chapters_text = "0:00 Intro";
  // Neither text block is valid JSON alone, so they must be joined before parsing, with the tool
  // block skipped. The reply has no stop reason, which is accepted. The numeric tag is left out
  // and does not fail the answer.
  auto d = read_details_reply(two, chapters);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "My video");
  EXPECT_EQ(d->description, engine::append_chapters("Hi", "0:00 Intro"));
  EXPECT_EQ(d->tags, std::vector<std::string>{"x"});
  EXPECT_TRUE(d->by_assistant);
}

TEST(DetailsThread, TheModelsDetailsOrTheComposedOnes) {
  const engine::DetailsInput in = demo();
  const engine::VideoDetails composed = engine::compose_video_details(in);
  ModelServer model;
  model.script({{200, json::to_compact(reply_with(R"({"title":"Hello","description":"D","tags":["a"]})"))}});
  engine::VideoDetails d = video_details_thread(in, model.config(), "claude-haiku-5-5", {});
  EXPECT_TRUE(d.by_assistant);
  EXPECT_EQ(d.title, "Hello");
  // The body sent to the server wraps the model request in a "request" member, and the model name
  // given to the thread must arrive there.
  const auto sent = json::parse(model.server.requests().at(0).body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->as_object().find("request")->as_object().find("model")->as_string(), "claude-haiku-5-5");

  // Three server errors use up the tries, and then the composed details are returned in place of
  // an error. The count of 3 covers this script alone, since one call was already answered before
  // it.
  model.script({{500, "{}"}, {500, "{}"}, {500, "{}"}});
  EXPECT_EQ(video_details_thread(in, model.config(), "auto", {}), composed);
  EXPECT_EQ(model.served(), 3u);
  EXPECT_EQ(video_details_thread(in, std::unexpected(std::string(kNoDeviceIdentifier)), "auto", {}),
            composed);
  EXPECT_EQ(model.served(), 3u) << "nothing sent without a device identifier";
}

// The export stops waiting: the call under way ends at once and the
// composed details are given (and dropped by the export).
TEST(DetailsThread, AStopEndsTheCallUnderWay) {
  const engine::DetailsInput in = demo();
  ModelServer model;
  model.script({{200, "", "", Mode::Stall}});
  AgentConfig config = model.config();
  config.sleep = {};
  std::stop_source stop;
  // The stop is requested once the server has seen the call, so it interrupts a call in progress
  // and not one that has yet to start. The thread is declared after the server and the stop
  // source, so it is joined before either is destroyed.
  std::jthread stopper([&] {
    while (model.served() == 0) std::this_thread::yield();
    stop.request_stop();
  });
  EXPECT_EQ(video_details_thread(in, config, "auto", stop.get_token()), engine::compose_video_details(in));
}

}  // namespace
}  // namespace cw::agent
