/*
 * Draws the conversation, the prompt box and the Send or Stop row, and turns a sent prompt into a
 * request for the assistant. The panel and the send path share e.assistant: sending adds the
 * user's line and starts a job, the job's presence switches the row to Stop, and the lines are
 * drawn anew each frame. A prompt leaves the box only when send_assistant_prompt reports that the
 * request started.
 */
#include "sidebar/agent_chat.hpp"

#include <algorithm>
#include <utility>

#include "assistant/host/services_host.hpp"
#include "cw/ui/focus.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/assistant_answers.hpp"
#include "sidebar/agent_context.hpp"

namespace cw::studio {

namespace {

using ui::Role;

constexpr unsigned prompt_rows = 3;

// Strips blanks at both ends and keeps inner ones, so "  cut this \n" gives "cut this". All-blank
// text must return early, since substr from npos would throw.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

ui::Color line_color(const ui::Palette& p, const ChatLine& line) {
  switch (line.kind) {
    case ChatLine::Kind::User:
    case ChatLine::Kind::AssistantText:
      return p[Role::text];
    case ChatLine::Kind::ToolStep:
      return line.failed ? p[Role::danger] : p[Role::text_muted];
    case ChatLine::Kind::Error:
      return p[Role::danger];
    case ChatLine::Kind::Notice:
      return p[Role::text_faint];
  }
  return p[Role::text];
}

void conversation(Editor& e, ui::Ui& ui, float height) {
  const ui::Palette p = ui::active_palette();
  // The line count serves as the mark of what was seen; a line whose text grows without a new one
  // being added does not move the view.
  const std::size_t shown = e.assistant.lines.size();
  ui::scroll_area(ui, "agent-chat", ui::ScrollAxis::Vertical, {0, height},
                  [&](ui::Ui& body, ui::ScrollView& view) {
                    if (e.assistant.lines.empty()) {
                      body.label("Ask for an edit in your own words.", 14, p[Role::text_muted]);
                      return;
                    }
                    ui::Rect last;
                    for (const ChatLine& line : e.assistant.lines) {
                      if (line.kind == ChatLine::Kind::User) body.add_space(6);
                      last = body.label(line.text, 14, line_color(p, line)).rect;
                      body.add_space(4);
                    }
                    // A new line brings the end of the conversation into view.
                    const std::size_t* seen = body.ctx().memory_get<std::size_t>("agent-chat-seen");
                    // With nothing stored yet the view also goes to the last line. Later it moves
                    // only when the count changed, so the user can scroll back between new lines.
                    if (seen == nullptr || *seen != shown) view.scroll_into_view(last);
                    body.ctx().memory_put<std::size_t>("agent-chat-seen", shown);
                  });
}

}  // namespace

bool send_assistant_prompt(Editor& e, std::string prompt) {
  std::string text = trimmed(prompt);
  // One answer runs at a time. The caller keeps its prompt on false, so words typed during an
  // answer are not lost.
  if (text.empty() || e.assistant.job) return false;
  // An assistant that cannot answer at all says so before the words are shown.
  if (auto reason = e.services.assistant->unavailable_reason()) {
    e.assistant.lines.push_back({ChatLine::Kind::Error, std::move(*reason), false});
    return false;
  }
  // The line takes a copy because the text itself is moved into the request just below; from there
  // on only request.prompt holds it.
  e.assistant.lines.push_back({ChatLine::Kind::User, text, false});
  agent::AssistantRequest request;
  request.prompt = std::move(text);
  request.history = e.assistant.history;
  request.project = e.project();
  request.folder = e.folder;
  request.context = assistant_tool_context(e);
  request.editor_context = editor_context_text(e);
  // The host's blocking calls end when the answer is stopped or the editor closes.
  auto host_stop = std::make_shared<std::stop_source>();
  // Without a session the request still goes out, but with no host in its context. The host gets a
  // token of the same stop source that is handed to start_assistant_request.
  if (e.session) {
    HostInputs in;
    in.services = {e.services.voices, e.services.photos, e.services.music};
    in.notifier = e.services.repaint;
    in.request_text = request.prompt;
    in.stop = host_stop->get_token();
    request.context.host = ServicesHost::create(*e.session, std::move(in));
  }
  return start_assistant_request(e, e.services.assistant, std::move(request), std::move(host_stop));
}

void agent_chat_panel(Editor& e, ui::Ui& ui) {
  const ui::Palette p = ui::active_palette();
  const float width = std::max(ui.available_size().x, 1.0f);
  // Three text rows plus 8 points of padding above and below: a row height of 18 gives 3 * 18 + 16
  // = 70.
  const float prompt_height = ui.text_row_height(14) * prompt_rows + 16;
  // Below the conversation: 12, the prompt, 8 and the 32-point button row,
  // with the layout's spacing after each item, all inside the panel.
  const float below = 12 + prompt_height + 8 + 32 + 4 * ui.style().item_spacing.y;
  // The conversation takes what the prompt and buttons leave, but at least 40 points, so in a very
  // short panel the content runs past the bottom instead of the height turning negative.
  conversation(e, ui, std::max(ui.available_size().y - below, 40.0f));
  ui.add_space(12);

  const ui::Id id = ui.make_id("agent-prompt");
  // The exchange clears the flag, so focus is requested for one frame and the user can then move
  // it elsewhere.
  if (std::exchange(e.assistant.focus_prompt, false)) ui::request_focus(ui, id);
  const ui::Vec2 at = ui.cursor();
  const ui::Rect box{at, at + ui::Vec2{width, prompt_height}};
  ui::Painter painter = ui.painter();
  // The fill is painted before the field so that it lies under the text; the outline waits until
  // after it because its colour depends on the field's focus.
  painter.rect_filled(box, 8, p[Role::surface]);
  const ui::Response field =
      ui.text_edit_multiline(id, at + ui::Vec2{8, 8}, width - 16, prompt_rows, e.assistant.prompt,
                             {.hint = "Ask the assistant…",
                              .hint_color = p[Role::text_faint],
                              .text_color = p[Role::text],
                              .text_size = 14,
                              .read_only = false,
                              .max_rows = prompt_rows});
  painter.rect_stroke(box, 8, ui::Stroke{1, field.has_focus ? p[Role::accent] : p[Role::border]});
  ui.advance(box);
  ui.add_space(8);

  const bool running = e.assistant.job.has_value();
  // Right to left: the button, added first, sits at the right edge and the label to its left.
  const ui::Layout row{ui::Direction::RightToLeft, ui::Align::Center, false, 32};
  ui.scope(row, [&](ui::Ui& r) {
    if (running) {
      if (ui::secondary_button(r, "Stop").clicked && e.assistant.job) e.assistant.job->run.stop();
      r.label("Working…", 14, p[Role::text_muted], ui::Wrap::None);
      return;
    }
    r.set_enabled(!trimmed(e.assistant.prompt).empty());
    // Ctrl+Enter does not go through the button, so disabling the button does not cover it; a
    // blank prompt is then turned away by send_assistant_prompt.
    const bool send = ui::primary_button(r, "Send").clicked ||
                      (field.has_focus && r.ctx().input().ctrl && r.key_pressed(ui::Key::Enter));
    if (send && send_assistant_prompt(e, e.assistant.prompt)) e.assistant.prompt.clear();
  });
  // Asks for another frame within a tenth of a second while an answer runs, so its progress shows
  // without any input from the user.
  if (running) ui.ctx().request_repaint_after(0.1);
}

}  // namespace cw::studio
