/*
 * Dispatches a tool call by name and carries out the chapter edits on the project's first scene. A
 * call is offered to the item, layer and chapter groups in turn, and the general group takes what
 * is left. Calls outside the reader list run against a saved copy of the project, which is put
 * back when the change brings in a problem. Chapter edits work on their own copy of the list, turn
 * each new start into an anchor in the source, and write the whole list back in one step. The
 * chapter handlers use the first scene unchecked, so an empty project is turned away before them.
 */
#include "cw/agent/tools.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "cw/agent/tool_args.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/ids.hpp"

namespace cw::agent {
namespace {

// Tests for an empty project first, because front() on an empty vector is undefined.
std::vector<engine::ClipSegment> first_segments(const std::vector<project::Scene>& scenes) {
  return scenes.empty() ? std::vector<engine::ClipSegment>()
                        : engine::build_timeline_segments(scenes.front().slices);
}

// The start_ms written here is the chapter's rounded place on the timeline, not its stored source
// time.
json::Array chapter_list(std::span<const engine::TimelineChapter> placed) {
  json::Array list;
  list.reserve(placed.size());
  for (const auto& c : placed) {
    list.emplace_back(json::Object{{"id", c.id}, {"title", c.title}, {"start_ms", rounded_ms(c.time_ms)}});
  }
  return list;
}

// The stored chapters, or why they cannot be edited: a list that does not
// read is kept as it is rather than stored over.
ArgResult<std::vector<project::Chapter>> stored_chapters(const project::Scene& scene) {
  auto lists = scene.read_lists(project::SceneLists::chapters_list);
  if (!lists) return std::unexpected(lists.error().to_string());
  return std::move(lists->chapters);
}

// A title of white space alone counts as missing and gets the same error as an absent or
// non-string one. Otherwise the trimmed text is returned, so "  Intro " is stored as "Intro".
ArgResult<std::string> read_chapter_title(const json::Value& input) {
  const json::Value* v = input.get("title");
  if (v != nullptr && v->is_string()) {
    const auto trimmed = unicode::trim_white_space(v->as_string());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::unexpected(std::string("`title` is required"));
}

ArgResult<double> read_start_ms(const json::Value& input) {
  const json::Value* v = input.get("start_ms");
  if (v != nullptr && v->is_number() && std::isfinite(v->as_number())) return v->as_number();
  return std::unexpected(std::string("`start_ms` must be a number"));
}

ArgResult<std::string> read_id(const json::Value& input) {
  const json::Value* v = input.get("id");
  if (v != nullptr && v->is_string()) return v->as_string();
  return std::unexpected(std::string("`id` is required"));
}

// Reads one element of the list given to set_chapters. The title is read first, so an element
// lacking both fields reports the title.
ArgResult<project::Chapter> next_chapter_arg(const json::Value& element,
                                             const std::vector<project::Scene>& scenes) {
  auto title = read_chapter_title(element);
  if (!title) return std::unexpected(std::move(title.error()));
  auto start = read_start_ms(element);
  if (!start) return std::unexpected(std::move(start.error()));
  return check_chapter_start(scenes, std::move(*title), *start);
}

ToolResult get_chapters(const std::vector<project::Scene>& scenes, std::size_t stored) {
  const auto segments = first_segments(scenes);
  const double length = engine::timeline_length_ms(segments);
  const auto placed = engine::chapters_on_timeline(scenes.front(), segments);
  const auto text = engine::chapters_text(placed, length);
  json::Array warnings(text.warnings.begin(), text.warnings.end());
  json::Object result{
      {"chapters", chapter_list(placed)}, {"youtube", text.text}, {"warnings", std::move(warnings)}};
  // Reports how many stored chapters have no place on the timeline: 5 stored and 3 placed give
  // "cut_chapters": 2. Both counts are made signed before the subtraction, so it cannot wrap
  // around. The key is left out when the counts agree.
  if (stored != placed.size()) {
    result.push_back("cut_chapters",
                     static_cast<std::int64_t>(stored) - static_cast<std::int64_t>(placed.size()));
  }
  return ToolOutcome::unchanged(result, "Read " + std::to_string(placed.size()) + " chapters");
}

// Replaces the whole list, and each chapter gets a new id from check_chapter_start, so ids the
// caller held before no longer match. An empty list removes the chapters. An error in reading the
// list returns before anything is stored.
ToolResult set_chapters(std::vector<project::Scene>& scenes, const json::Value& input) {
  const json::Value* list = input.get("chapters");
  if (list == nullptr || !list->is_array()) return std::unexpected(std::string("`chapters` must be a list"));
  auto chapters =
      read_list(list->as_array(), [&](const json::Value& e) { return next_chapter_arg(e, scenes); });
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  std::string summary = chapters->empty() ? std::string("Removed the chapters")
                                          : "Set " + std::to_string(chapters->size()) + " chapters";
  return store_chapters(scenes, std::move(*chapters), std::move(summary));
}

ToolResult add_chapter(std::vector<project::Scene>& scenes, std::vector<project::Chapter> chapters,
                       const json::Value& input) {
  auto start = read_start_ms(input);
  if (!start) return std::unexpected(std::move(start.error()));
  auto title = read_chapter_title(input);
  if (!title) return std::unexpected(std::move(title.error()));
  // The title is copied into the call, not moved, because the summary below still needs it.
  auto chapter = check_chapter_start(scenes, *title, *start);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  chapters.push_back(std::move(*chapter));
  return store_chapters(scenes, std::move(chapters), "Chapter “" + *title + "” at " + format_time_ms(*start));
}

// Edits its own copy of the list. When the title is good but start_ms is not, the early return
// drops the copy and the stored chapter keeps its old title too.
ToolResult update_chapter(std::vector<project::Scene>& scenes, std::vector<project::Chapter> chapters,
                          const json::Value& input) {
  auto id = read_id(input);
  if (!id) return std::unexpected(std::move(id.error()));
  auto it = std::find_if(chapters.begin(), chapters.end(), [&](const auto& c) { return c.id == *id; });
  if (it == chapters.end()) return std::unexpected("no chapter " + *id);
  if (input.get("title") != nullptr) {
    auto title = read_chapter_title(input);
    if (!title) return std::unexpected(std::move(title.error()));
    it->title = std::move(*title);
  }
  auto start = arg_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));
  // Tests whether a start was given, not whether it is non-zero: start_ms 0 moves the chapter to
  // the beginning, and without a start the chapter keeps its anchor.
  if (*start) {
    // Makes a temporary chapter to check the range and find the anchor. Its new id is thrown away
    // and just the anchor fields are taken over, so the edited chapter keeps its id.
    auto moved = check_chapter_start(scenes, it->title, **start);
    if (!moved) return std::unexpected(std::move(moved.error()));
    it->source_ms = moved->source_ms;
    it->card = std::move(moved->card);
  }
  std::string summary = "Updated chapter “" + it->title + "”";
  return store_chapters(scenes, std::move(chapters), std::move(summary));
}

ToolResult remove_chapter(std::vector<project::Scene>& scenes, std::vector<project::Chapter> chapters,
                          const json::Value& input) {
  auto id = read_id(input);
  if (!id) return std::unexpected(std::move(id.error()));
  const auto removed = std::erase_if(chapters, [&](const auto& c) { return c.id == *id; });
  // The count of erased chapters shows whether the id existed, so an unknown id is an error and
  // not a removal that did nothing.
  if (removed == 0) return std::unexpected("no chapter " + *id);
  return store_chapters(scenes, std::move(chapters), "Removed a chapter");
}

std::optional<ToolResult> run_chapter_tool(std::vector<project::Scene>& scenes, std::string_view name,
                                           const json::Value& input) {
  const bool known = name == "add_chapter" || name == "update_chapter" || name == "remove_chapter" ||
                     name == "get_chapters" || name == "set_chapters";
  // An empty result means that the name belongs to another group, which is different from a
  // chapter tool that failed. run_tool relies on this to go on to the next group. A new chapter
  // tool has to be added to this test as well as to the dispatch below, where an unmatched name
  // falls through to remove_chapter.
  if (!known) return std::nullopt;
  // The stored list is read even for set_chapters, which does not use it, so that a list that
  // cannot be read is not overwritten there either.
  auto stored = stored_chapters(scenes.front());
  if (!stored) return ToolResult(std::unexpected(std::move(stored.error())));
  if (name == "get_chapters") return get_chapters(scenes, stored->size());
  if (name == "set_chapters") return set_chapters(scenes, input);
  if (name == "add_chapter") return add_chapter(scenes, std::move(*stored), input);
  if (name == "update_chapter") return update_chapter(scenes, std::move(*stored), input);
  return remove_chapter(scenes, std::move(*stored), input);
}

// Audio items a change moved may now overlap: the lanes are laid out again.
// A lane list that does not read stays as stored; the tool's change stands.
void repack_lanes(project::Project& project) {
  if (project.scenes.empty()) return;
  const engine::Timeline timeline(project.scenes.front().slices);
  (void)engine::pack_audio_lanes(project.scenes.front(), project.config.audio, timeline);
}

}  // namespace

// The flag set here makes run_tool check the project and lay out the lanes again. A tool that
// edits the project must therefore return this and not unchanged().
ToolOutcome ToolOutcome::changed(const json::Value& result, std::string summary) {
  return ToolOutcome{json::to_compact(result), std::move(summary), {}, true};
}

ToolOutcome ToolOutcome::unchanged(const json::Value& result, std::string summary) {
  return ToolOutcome{json::to_compact(result), std::move(summary), {}, false};
}

std::expected<std::reference_wrapper<ToolHost>, std::string> require_host(const ToolContext& context) {
  if (!context.host) return std::unexpected(std::string("not available here (no editor)"));
  return std::ref(*context.host);
}

ToolResult run_tool(ToolContext& context, std::string_view name, const json::Value& input) {
  if (context.project.scenes.empty()) return std::unexpected(std::string("the project has no scene"));
  // A tool's change is kept only when it leaves nothing the project may not
  // hold (a time past the longest, a file name outside the package). The
  // readers change nothing, and a large project is not copied for them.
  constexpr std::array<std::string_view, 8> readers{"get_project", "get_transcript", "get_activity",
                                                    "get_motion",  "view_frames",    "get_config",
                                                    "get_options", "get_chapters"};
  std::optional<project::Project> before;
  // The copy is needed to check a change and to take it back. Without it the check below is
  // skipped, so only a tool that leaves the project as it is belongs in the reader list.
  if (std::find(readers.begin(), readers.end(), name) == readers.end()) before = context.project;
  // The first group that recognises the name returns its result, failure included, and the later
  // groups are not asked.
  ToolResult result = [&]() -> ToolResult {
    if (auto r = run_item_tool(context, name, input)) return std::move(*r);
    if (auto r = run_layer_tool(context, name, input)) return std::move(*r);
    if (auto r = run_chapter_tool(context.project.scenes, name, input)) return std::move(*r);
    return run_general_tool(context, name, input);
  }();
  if (result && result->project_changed) {
    // The tool has already edited the live project, so the check compares it with the saved copy.
    // On a problem the copy is moved back and an error takes the place of the tool's success.
    if (auto problem = before ? project::new_edit_problem(*before, context.project) : std::nullopt) {
      context.project = std::move(*before);
      return std::unexpected("not done: " + *problem);
    }
    // Runs after the check, so a refused change is not laid out. A tool that sets lanes_packed
    // keeps its own layout.
    if (!result->lanes_packed) repack_lanes(context.project);
  }
  return result;
}

std::expected<project::Chapter, std::string> check_chapter_start(const std::vector<project::Scene>& scenes,
                                                                 std::string title, double start_ms) {
  const auto segments = first_segments(scenes);
  const double length = engine::timeline_length_ms(segments);
  // The start is included and the end is not: on a 60000 ms timeline 0 and 59999 pass and 60000 is
  // refused. Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(start_ms >= 0 && start_ms < length)) {
    char buf[48];
    // Rounds before printing because "%.0f" alone takes halves to the even number: 2.5 would print
    // as 2, while std::round makes it 3.
    std::snprintf(buf, sizeof buf, "%.0f", std::round(length));
    return std::unexpected("start_ms must be on the timeline, 0 to " + std::string(buf));
  }
  // The chapter keeps an anchor and not the timeline time that was asked for. Its timeline place
  // is worked out again from the current slices whenever chapters are listed.
  const auto anchor = engine::chapter_anchor_at(scenes.front(), segments, start_ms);
  project::Chapter c;
  c.id = project::new_id();
  c.title = std::move(title);
  c.source_ms = anchor.source_ms;
  c.card = anchor.card;
  return c;
}

ToolResult store_chapters(std::vector<project::Scene>& scenes, std::vector<project::Chapter> chapters,
                          std::string summary) {
  // The scene may refuse the list, and its reason is then passed on as the tool's error.
  if (auto stored = scenes.front().set_chapters(std::move(chapters)); !stored) {
    return std::unexpected(stored.error().to_string());
  }
  // The answer is built from the scene after storing, so it shows where the chapters were placed
  // and not the times that were sent.
  const auto segments = first_segments(scenes);
  const auto placed = engine::chapters_on_timeline(scenes.front(), segments);
  const auto text = engine::chapters_text(placed, engine::timeline_length_ms(segments));
  json::Object result{{"chapters", chapter_list(placed)},
                      {"warnings", json::Array(text.warnings.begin(), text.warnings.end())}};
  return ToolOutcome::changed(result, std::move(summary));
}

std::vector<engine::TimelineChapter> timeline_chapters(const std::vector<project::Scene>& scenes) {
  if (scenes.empty()) return {};
  return engine::chapters_on_timeline(scenes.front(), first_segments(scenes));
}

}  // namespace cw::agent
