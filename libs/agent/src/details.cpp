/*
 * Asks the model for a title, a description and tags, and composes them without it when that
 * yields nothing usable. Control starts in video_details_thread, which posts the body built by
 * write_video_details and passes the reply to read_details_reply. The same input serves both steps
 * and the fallback, since the chapter list is added to the description only after the reply is
 * read. A failure on the way is not passed to the caller; it leads to compose_video_details.
 */
#include "cw/agent/details.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/core/unicode.hpp"

namespace cw::agent {

namespace {

// read_details_reply holds the upper tag count of 12 as well, so the two numbers have to change
// together.
constexpr std::string_view kSystemPrompt =
    "You write the details that people paste when they publish a screen recording on YouTube or a similar "
    "site: a title, a description and tags. Write only from what is said in the video and from its chapter "
    "titles, and claim nothing that the transcript does not support. The title is specific and plain, at "
    "most "
    "70 characters, with no clickbait, no emoji and no quotes around it. The description is two to four "
    "short "
    "paragraphs in the speaker's own language saying what the viewer will see and learn; its first paragraph "
    "must serve on its own as a summary. Use no hashtags, no links, no timestamps and no chapter list, "
    "because the program adds a chapter list after the description. The tags are 5 to 12 short search "
    "phrases, in lower case unless a name needs capitals, the most important first.";

// Strips ASCII white space only. The result is a view into the argument and must not outlive it.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

json::Value type_of(std::string_view type) {
  json::Object o;
  o.push_back("type", json::Value(std::string(type)));
  return json::Value(std::move(o));
}

// Gives null for a value that is not an object too, so a reply of any shape can be probed without
// a check first. The pointer leads into `v`.
const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.as_object().find(key) : nullptr;
}

// Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged, so "É" and "é" stay
// different keys.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

json::Value write_video_details(const engine::DetailsInput& input) {
  // Shortened by Unicode scalars, not bytes, so no character is split in the middle.
  std::string transcript(unicode::first_scalars(input.text, kDetailsTranscriptChars));
  // Counted on the full input: a transcript of exactly the limit is complete and gets no note.
  if (unicode::scalar_count(input.text) > kDetailsTranscriptChars)
    transcript += "\n[the rest of the transcript is left out]";
  if (trim(transcript).empty()) transcript = "(no transcript: nothing is said, or it was not transcribed)";
  std::string chapters;
  for (const std::string& t : input.chapter_titles) {
    if (!chapters.empty()) chapters += '\n';
    chapters += t;
  }
  // Tests the list, not the joined text, so a list that holds only an empty title is not reported
  // as "(none)".
  if (input.chapter_titles.empty()) chapters = "(none)";
  // The shortest form: a whole number has no decimal point.
  const std::string length = fmt::format("{}", std::round(input.duration_ms / 1000));
  const std::string user = fmt::format("Project name: {}\nLength: {} s\n\nChapters:\n{}\n\nTranscript:\n{}",
                                       trim(input.title), length, chapters, transcript);

  json::Object tags;
  tags.push_back("type", json::Value("array"));
  tags.push_back("items", type_of("string"));
  json::Object properties;
  properties.push_back("title", type_of("string"));
  properties.push_back("description", type_of("string"));
  properties.push_back("tags", json::Value(std::move(tags)));
  // The schema asks for one object with exactly these three keys, which is why read_details_reply
  // can parse the whole text as JSON. It still checks the type of each key, since a reply need not
  // follow the schema when it is refused or cut off.
  json::Object schema;
  schema.push_back("type", json::Value("object"));
  schema.push_back("properties", json::Value(std::move(properties)));
  schema.push_back("required", json::Value(json::Array{json::Value("title"), json::Value("description"),
                                                       json::Value("tags")}));
  schema.push_back("additionalProperties", json::Value(false));
  json::Object format;
  format.push_back("type", json::Value("json_schema"));
  format.push_back("schema", json::Value(std::move(schema)));
  json::Object output;
  output.push_back("effort", json::Value("low"));
  output.push_back("format", json::Value(std::move(format)));
  json::Object message;
  message.push_back("role", json::Value("user"));
  message.push_back("content", json::Value(user));
  json::Object request;
  // An answer that reaches this limit comes back with the stop reason "max_tokens", which
  // read_details_reply rejects.
  request.push_back("max_tokens", json::Value(std::uint64_t{4000}));
  request.push_back("system", json::Value(std::string(kSystemPrompt)));
  request.push_back("output_config", json::Value(std::move(output)));
  request.push_back("messages", json::Value(json::Array{json::Value(std::move(message))}));
  return json::Value(std::move(request));
}

// Only the title is indispensable. Without a usable description append_chapters gets an empty
// text, and without a tag list the details simply have no tags.
std::expected<engine::VideoDetails, std::string> read_details_reply(const json::Value& reply,
                                                                    const engine::DetailsInput& input) {
  // Tested before parsing, because a reply that was cut off or refused may hold broken JSON or
  // plain prose.
  if (const json::Value* stop = member(reply, "stop_reason");
      stop && stop->is_string() && (stop->as_string() == "max_tokens" || stop->as_string() == "refusal"))
    return std::unexpected("the model stopped: " + stop->as_string());
  // The text may be spread over several blocks; blocks of another type are passed over and the
  // text parts joined in order.
  std::string text;
  if (const json::Value* content = member(reply, "content"); content && content->is_array()) {
    for (const json::Value& block : content->as_array()) {
      const json::Value* type = member(block, "type");
      const json::Value* t = member(block, "text");
      if (type && type->is_string() && type->as_string() == "text" && t && t->is_string())
        text += t->as_string();
    }
  }
  // Trimming allows white space around the JSON, but any prose next to it makes the answer fail.
  auto answer = json::parse(trim(text));
  if (!answer) return std::unexpected(std::string("the answer is not one JSON value"));
  const json::Value* title = member(*answer, "title");
  engine::VideoDetails details;
  // A title that is missing or not a string becomes empty here and is rejected on the next line.
  details.title = engine::strip_quotes(title && title->is_string() ? title->as_string() : std::string());
  if (details.title.empty()) return std::unexpected(std::string("the answer has no title"));
  const json::Value* description = member(*answer, "description");
  const std::string_view desc =
      description && description->is_string() ? trim(description->as_string()) : std::string_view();
  details.description = engine::append_chapters(desc, input.chapters_text);
  if (const json::Value* tags = member(*answer, "tags"); tags && tags->is_array()) {
    // Holds the lower-case keys, while details.tags keeps the spelling given: of "OBS" and "obs"
    // the first one stays.
    std::vector<std::string> seen;
    std::size_t total = 0;
    for (const json::Value& v : tags->as_array()) {
      if (!v.is_string()) continue;
      std::string_view tag = trim(v.as_string());
      while (tag.starts_with('#')) tag.remove_prefix(1);
      // The second trim takes the space that stood behind the hash signs: "# demo" becomes " demo"
      // and then "demo".
      tag = trim(tag);
      if (tag.empty() || unicode::scalar_count(tag) > 60) continue;
      const std::string key = lower_ascii(tag);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      if (details.tags.size() >= 12) break;
      // Each tag counts two more than its length, as for a separator. Nine tags of 50 make 468; a
      // tenth would make 520, so the loop ends there, even if a shorter tag follows. As the prompt
      // asks for the most important tags first, the tail is what gets lost.
      total += unicode::scalar_count(tag) + 2;
      if (total > 500) break;
      seen.push_back(key);
      details.tags.emplace_back(tag);
    }
  }
  details.by_assistant = true;
  return details;
}

// Always returns details: a missing config, a stop, a failed request or an unusable reply all end
// in the composed version.
engine::VideoDetails video_details_thread(const engine::DetailsInput& input,
                                          const std::expected<AgentConfig, std::string>& config,
                                          std::string_view model_setting, std::stop_token stop) {
  if (config && !stop.stop_requested()) {
    auto reply =
        post_agent_request(*config, resolve_model_id(model_setting), write_video_details(input), stop);
    // Stop is tested again because it may arrive while the request runs; the reply is then
    // dropped.
    if (reply && !stop.stop_requested()) {
      if (auto details = read_details_reply(*reply, input)) return std::move(*details);
    }
  }
  return engine::compose_video_details(input);
}

}  // namespace cw::agent
