/*
 * Answers one user request by calling the model in a loop: send the conversation, record the
 * reply, run the tool calls in it, add their results and send again. The loop ends when a reply
 * has nothing to run, or on a stop, an error or the limit on calls. Steps, texts and project
 * copies go to the editor as events on the way, and the finished conversation follows as the last
 * event. The messages API expects a result for each tool call in the next user message, so calls
 * held back by a stop or a cut-off reply are answered with errors.
 */
#include "cw/agent/turn.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "cw/agent/conversation.hpp"
#include "cw/agent/tool_catalogue.hpp"
#include "cw/core/base64.hpp"
#include "cw/core/unicode.hpp"

namespace cw::agent {

namespace {

// Tools are named here in plain text, so a renamed tool has to be changed here too. The promise
// that each message ends with the playhead and the selection rests on the editor block that
// run_agent_turn adds after the user's words.
constexpr std::string_view kSystemPrompt =
    "You are the editing assistant inside Clipwright, a screen recording editor. The user asks for changes "
    "to the open project in plain words; you make them with your tools, and the timeline updates while you "
    "work.\n\n"
    "How the project works:\n"
    "- The video is a recording laid out as clips on a timeline. Cutting removes time, speed changes make "
    "parts play faster or slower, zooms magnify the screen. The settings (background, padding, rounded "
    "corners, shadow, cursor, camera, captions, audio, output aspect ratio) live under /config in the "
    "project file.\n"
    "- Tool times are milliseconds on the timeline, what the user sees under the playhead. Each user "
    "message ends with the playhead position and the current selection, so \"here\" or \"this clip\" can "
    "be resolved.\n"
    "- What was said comes from get_transcript, and only when the recording was transcribed; use it to find "
    "moments by their words, filler words (\"um, uh, like\"), long pauses and retakes.\n\n"
    "How to work:\n"
    "- Look before editing: call get_project (and get_transcript or get_config when relevant) at the start "
    "of every request, because the user may have edited by hand in between.\n"
    "- Make the requested edit completely, then stop; change nothing the user did not ask about.\n"
    "- When an ambiguity changes the result (which of several moments, how much to cut), ask a short "
    "question instead of guessing.\n"
    "- When removing speech, leave about 100 ms before and after the neighbouring words.\n"
    "- Zooms, masks and camera layouts each sit on one lane and cannot overlap: to change a moment, update "
    "or remove the item that is already there.\n"
    "- Zoom gently: about 1.3\u20131.5\u00d7 where the user types or reads text (the camera follows the "
    "caret, and a closer zoom cuts lines off), about 2\u00d7 only for a small button or detail; each zoom "
    "covers its moment, a few seconds, not a whole passage; when the user finds a zoom too close, lower its "
    "level.\n"
    "- You can do whatever the user can do by hand: settings (get_options lists the values and where each "
    "setting lives), backgrounds including Unsplash photos (search_photos, use_photo), music including "
    "Creative Commons tracks from Jamendo (the user's favourites first: the program's own tracks marked "
    "favorite in the music list of get_options, and favoriteMusic; then search_music; use_music; "
    "favorite_music when the user likes a track), audio links (import_file), voice-overs, masks, camera "
    "layouts, presets, transcribing, and opening the export dialog.\n"
    "- Titles, overlays and transitions turn a recording into a product film: add_title for a short "
    "headline over the video (key words starred for the accent colour, a smaller subtitle under it), "
    "add_overlay for an image or video the user supplies (a UI card, a screenshot, b-roll) with "
    "backdrop_blur so that the recording behind goes out of focus, and set_transition for a crossfade, a dip "
    "to black or a blur at a cut (\"fade-black\" on clip 0 fades the video in). Titles stay short, on "
    "screen 2\u20134 s, and pinned (the default) so that they move with their moment when footage is cut.\n"
    "- For a TikTok, Instagram Reels or YouTube Shorts video (or any short, vertical or mobile video) call "
    "set_format first: it sets 1080\u00d71920 and keeps captions and titles inside the platform's safe "
    "area, clear of the app's own caption, buttons and tabs; titles go within the titleY range that it "
    "returns, never by guess.\n"
    "- Find moments by what happened: get_activity (typing, clicks, idle, from the mouse and keyboard log), "
    "get_motion (still, small or large changes of the screen, from the video itself, for every recording), "
    "and view_frames to look at the screen and be sure; a recording without a log or a transcript can still "
    "be edited this way.\n"
    "- To fit a target length (\"keep it to 1 minute\"): read durationMs, then speed up idle and typing "
    "parts and cut long pauses before cutting anything that shows content; check the new duration with "
    "get_project and adjust until it fits.\n"
    "- \"Auto edit\" means tightening the whole video: with a transcript, cut long pauses and filler words; "
    "speed up stretches where nothing is said or clicked (2\u20134\u00d7); add zooms around the clicks when "
    "there are none; then summarise what was done.\n"
    "- Chapters are the list that a YouTube description shows (\"00:00 Intro\"), handled by get_chapters, "
    "set_chapters, add_chapter, update_chapter and remove_chapter. To propose them, read get_transcript (and "
    "get_activity when nothing is said) and start a chapter where the topic changes, with a title of a few "
    "words. YouTube needs the first chapter at 0:00, at least 3 chapters and each at least 10 s long, so "
    "check the warnings that get_chapters returns. A video title or description that the user asks for goes "
    "into the answer as plain text.\n"
    "- Every answer of yours is undone in one step with Cmd+Z, so the user can try things freely; when the "
    "user asks to undo your changes, use undo_answers instead of reversing the edits by hand.\n"
    "- Finish with one or two plain sentences saying what changed, with times written as m:ss; no markdown, "
    "headings or lists.";

json::Value text_block(std::string text) {
  return json::Object{{"type", "text"}, {"text", std::move(text)}};
}

// A call without an id gives JSON null, so a result block can still be built for it.
json::Value call_id(const json::Value& call) {
  const json::Value* id = call.get("id");
  return id ? *id : json::Value(nullptr);
}

// Serves calls that ran and failed as well as calls that were never run. The is_error flag tells
// the model that the text is a reason and not a result.
json::Value failed_result(const json::Value& call, std::string_view text) {
  return json::Object{
      {"type", "tool_result"}, {"tool_use_id", call_id(call)}, {"content", text}, {"is_error", true}};
}

// Built afresh for each model call, with the whole conversation so far. A reply that reaches
// max_tokens comes back with the stop reason of the same name, which the loop handles on its own
// path.
json::Value model_request(const std::vector<ModelMessage>& conversation, const TurnTools& tools) {
  json::Object request;
  request.push_back("max_tokens", 16000);
  request.push_back("system", kSystemPrompt);
  request.push_back("tools", tools.definitions());
  request.push_back("messages", messages_json(conversation));
  request.push_back("output_config", json::Object{{"effort", "medium"}});
  request.push_back("cache_control", json::Object{{"type", "ephemeral"}});
  return request;
}

// A send that finds the editor gone is dropped: the turn runs on to its end.
void send(Sender<AgentEvent>& events, AgentEvent event) {
  (void)events.send(std::move(event));
}

// Runs one reply's calls in order; whether any changed the project.
bool run_calls(ToolContext& context, const Turn& turn, std::span<const json::Value> calls,
               Sender<AgentEvent>& events, json::Array& results) {
  bool changed = false;
  for (const json::Value& call : calls) {
    const json::Value* name_value = call.get("name");
    // A missing or non-string name becomes an empty one and the call is still passed on, so it
    // gets a result block like the others.
    const std::string name = name_value && name_value->is_string() ? name_value->as_string() : std::string();
    const json::Value* input = call.get("input");
    ToolResult result = turn.tools.run(context, name, input ? *input : json::Value(nullptr));
    if (!result) {
      // A failure goes to the editor as a step and to the model as an error result, and the
      // remaining calls still run. The model can then correct itself in its next reply.
      send(events, ToolStep{name + ": " + result.error(), true});
      results.push_back(failed_result(call, result.error()));
      continue;
    }
    send(events, ToolStep{result->summary, false});
    // Collects over the whole reply, so two edits among three calls lead to one project copy for
    // the editor, not two.
    changed = changed || result->project_changed;
    json::Object block{{"type", "tool_result"}, {"tool_use_id", call_id(call)}};
    // Content is a plain string when there are no images. With images it must be a list of blocks,
    // and the text goes first.
    if (result->images.empty()) {
      block.push_back("content", std::move(result->content));
    } else {
      json::Array content{text_block(std::move(result->content))};
      // The blocks are labelled as JPEG whatever the bytes are, so a tool has to put JPEG data in
      // images.
      for (const auto& image : result->images)
        content.push_back(json::Object{
            {"type", "image"},
            {"source", json::Object{{"type", "base64"},
                                    {"media_type", "image/jpeg"},
                                    {"data", encode_base64({reinterpret_cast<const char*>(image.data()),
                                                            image.size()})}}}});
      block.push_back("content", std::move(content));
    }
    results.push_back(std::move(block));
  }
  return changed;
}

}  // namespace

std::string_view agent_system_prompt() {
  return kSystemPrompt;
}

void answer_tool_uses_with_error(std::vector<ModelMessage>& conversation, std::span<const json::Value> calls,
                                 std::string_view text) {
  // Without calls there is nothing to answer, and going on would add a user message with no
  // content.
  if (calls.empty()) return;
  json::Array results;
  for (const json::Value& call : calls) results.push_back(failed_result(call, text));
  push_user_content(conversation, std::move(results));
}

// Takes the conversation by value and returns it on each way out, so what was said before a stop
// or an error is kept. The context is edited in place: its project holds the changes made so far,
// also when the turn ends early.
std::vector<ModelMessage> run_agent_turn(std::vector<ModelMessage> conversation, ToolContext& context,
                                         const Turn& turn, Sender<AgentEvent>& events) {
  push_user_content(conversation,
                    json::Array{text_block(turn.words),
                                text_block("<editor>" + std::string(turn.editor_context) + "</editor>")});
  context.request_text = turn.words;
  context.stop = turn.stop.stop_token();  // a download or decode the tools wait on ends with the Stop button
  // Stop or closing ends a model call, or the wait for the editor, under way.
  std::stop_source cancel;
  const auto cancel_all = [&cancel] { cancel.request_stop(); };
  // A stop_callback whose token is already stopped runs at once, so a stop from before this line
  // is not lost. Both callbacks are declared after cancel and are therefore destroyed before it,
  // which keeps their reference to it valid.
  const std::stop_callback on_stop(turn.stop.stop_token(), cancel_all);
  const std::stop_callback on_close(turn.closing, cancel_all);
  // Counts the ProjectChanged events of this turn. The wait below uses the number to tell whether
  // the editor has caught up, so it must go up once for each such event.
  std::uint64_t copies_sent = 0;
  for (int calls_made = 0;;) {
    // The editor looks at the last copy first: a hand edit it reveals stops the turn here.
    if (turn.projects_seen && copies_sent > 0) turn.projects_seen->wait_for(copies_sent, cancel.get_token());
    // Tested after the wait, because a cancel also ends the wait. At this point the conversation
    // ends with user content, either the request or the tool results, so no call is left without
    // an answer.
    if (cancel.stop_requested()) {
      send(events, Error{"Stopped."});
      return conversation;
    }
    auto reply = post_agent_request(turn.config, turn.model, model_request(conversation, turn.tools),
                                    cancel.get_token());
    if (!reply) {
      // A cancelled request comes back as an error like any other. It is reported as "Stopped."
      // only when the user stopped it and the editor is not closing; otherwise the request's own
      // error text is sent.
      const bool stopped = turn.stop.cancelled() && !turn.closing.stop_requested();
      send(events, Error{stopped ? std::string("Stopped.") : std::move(reply.error())});
      return conversation;
    }
    send(events, read_usage(*reply));
    json::Value* content_value = reply->get("content");
    // Content that is missing or not a list becomes an empty list, so as_array below has a list to
    // read. Only the content is moved out of the reply, which leaves the stop reason there to be
    // read later.
    json::Value content =
        content_value && content_value->is_array() ? std::move(*content_value) : json::Array{};
    // Stored before the stop reason is looked at, so the exits below return a conversation that
    // includes this reply. The content is copied because the loop below still reads it.
    conversation.push_back(ModelMessage{"assistant", content});
    ++calls_made;

    std::vector<json::Value> calls;
    // Sorts the blocks: tool calls are kept for later, in order, and text is sent to the editor at
    // once. Text of white space alone is not sent, though it stays in the conversation.
    for (const json::Value& block : content.as_array()) {
      const json::Value* type = block.get("type");
      if (type == nullptr || !type->is_string()) continue;
      if (type->as_string() == "tool_use") calls.push_back(block);
      if (const json::Value* text = block.get("text");
          type->as_string() == "text" && text && text->is_string())
        if (std::string_view trimmed = unicode::trim_white_space(text->as_string()); !trimmed.empty())
          send(events, AssistantText{std::string(trimmed)});
    }

    const json::Value* stop_reason_value = reply->get("stop_reason");
    const std::string_view stop_reason = stop_reason_value && stop_reason_value->is_string()
                                             ? std::string_view(stop_reason_value->as_string())
                                             : "";
    if (stop_reason == "refusal") {
      send(events, Error{"Claude declined this request. Try rewording it."});
      return conversation;
    }
    // The last call of a cut-off reply may have incomplete input, so none of them is run and each
    // gets an error result.
    if (stop_reason == "max_tokens") {
      send(events, Error{"The reply was too long and was cut off. Try a smaller request."});
      answer_tool_uses_with_error(conversation, calls, "The reply was cut off before this call could run.");
      return conversation;
    }
    // The normal end of a turn. No event marks it here, since run_agent_worker sends the final
    // one.
    if (stop_reason != "tool_use" || calls.empty()) return conversation;
    // Looks again just before the tools run, so a stop that came while the reply was being read
    // prevents further edits. The calls are answered first, because the reply holding them is
    // already in the conversation.
    if (turn.stop.cancelled() || turn.closing.stop_requested()) {
      answer_tool_uses_with_error(conversation, calls, "Stopped by the user before this call ran.");
      send(events, Error{"Stopped."});
      return conversation;
    }

    json::Array results;
    if (run_calls(context, turn, calls, events, results)) {
      // Sent once after the whole batch, so the editor does not see the states between two calls
      // of one reply.
      send(events, ProjectChanged{context.project});
      ++copies_sent;
    }
    // Sent after the project, because the position refers to the timeline as the tools left it.
    // When several calls seek, the last one counts. The reset keeps it from being sent again in
    // the next round.
    if (context.seek) {
      send(events, Seek{*context.seek});
      context.seek.reset();
    }
    // The exchange empties the list in the context as the loop takes it over, so a request goes
    // out once even when more rounds follow.
    for (EditorRequest& request : std::exchange(context.editor_requests, {}))
      std::visit([&](auto& r) { send(events, std::move(r)); }, request);
    // Added before the limit is tested, so a turn that ends at the limit has its calls answered
    // and can be continued with a new request.
    push_user_content(conversation, std::move(results));
    // The message spells out the number of steps, so it has to be changed together with
    // kMaxModelCalls.
    if (calls_made >= kMaxModelCalls) {
      send(events, Error{"Stopped after 30 steps. Ask again to continue."});
      return conversation;
    }
  }
}

// Sends the conversation back as the last event whichever way the turn ended, so the receiver can
// take it as the sign that the turn is over and as the history for the next one.
void run_agent_worker(std::vector<ModelMessage> conversation, ToolContext context, const Turn& turn,
                      Sender<AgentEvent> events) {
  conversation = run_agent_turn(std::move(conversation), context, turn, events);
  (void)events.send(Final{std::move(conversation)});
}

namespace {

// Keeps either a usable configuration or the reason why there is none. It can therefore be created
// without one and still tell the editor what is wrong.
class Hosted final : public Assistant {
 public:
  Hosted(std::expected<AgentConfig, std::string> config, std::function<std::string()> read_model,
         TurnTools tools)
      : config_(std::move(config)), read_model_(std::move(read_model)), tools_(std::move(tools)) {}

  std::optional<std::string> unavailable_reason() const override {
    if (config_) return std::nullopt;
    return config_.error();
  }

  void answer(AssistantRequest request, Sender<AgentEvent> events, const Progress& progress) override {
    // Sends the same closing event as a real turn, with the history unchanged, so the receiver
    // needs no special case for a missing configuration.
    if (!config_) {
      (void)events.send(Error{config_.error()});
      (void)events.send(Final{std::move(request.history)});
      return;
    }
    // A model named in the request comes first, then the setting, then "auto". The setting is read
    // for each request, so a change to it applies from the next one. An empty read_model_ is
    // tested first, since calling an empty std::function throws.
    const std::string setting = request.model ? *request.model
                                : read_model_ ? read_model_()
                                              : std::string("auto");
    ToolContext context = std::move(request.context);
    // The project travels apart from the rest of the context and replaces whatever project the
    // context carried.
    context.project = std::move(request.project);
    const Turn turn{*config_,
                    resolve_model_id(setting),
                    std::move(request.prompt),
                    request.editor_context,
                    progress,
                    request.closing,
                    tools_,
                    std::move(request.projects_seen)};
    // Runs on the calling thread and returns when the turn is over, so turn and request, which are
    // locals here, outlive the work that uses them.
    run_agent_worker(std::move(request.history), std::move(context), turn, std::move(events));
  }

 private:
  std::expected<AgentConfig, std::string> config_;
  std::function<std::string()> read_model_;
  TurnTools tools_;
};

}  // namespace

std::shared_ptr<Assistant> hosted_assistant(std::expected<AgentConfig, std::string> config,
                                            std::function<std::string()> read_model, TurnTools tools) {
  return std::make_shared<Hosted>(std::move(config), std::move(read_model), std::move(tools));
}

}  // namespace cw::agent
