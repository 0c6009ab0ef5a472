/*
 * Edits the voice-over takes of the first scene and clears the camera's colour grade. The inner
 * functions work on a plain project and report whether they found or changed something; the
 * Document functions run them inside commit, hand that answer on, and fill in the status or the id
 * to select. Takes are found by id, but enhancement goes by file name, so it reaches all takes
 * that share a file.
 */
#include "cw/edits/voice_overs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "cw/project/ids.hpp"

namespace cw::edits {

namespace {

// Null stands for a project without scenes, so callers test the pointer before using it. It points
// into the project itself, and changes through it are changes to the project.
std::vector<project::VoiceOver>* first_takes(project::Project& project) {
  return project.scenes.empty() ? nullptr : &project.scenes.front().voice_overs;
}

project::VoiceOver* find_take_mut(project::Project& project, std::string_view id) {
  auto* takes = first_takes(project);
  if (!takes) return nullptr;
  for (auto& t : *takes)
    if (t.id == id) return &t;
  return nullptr;
}

json::Value narration_source(const Reading& r) {
  json::Object o;
  o.push_back("type", json::Value("kokoro"));
  o.push_back("text", json::Value(r.text));
  o.push_back("voiceId", json::Value(r.voice));
  return json::Value(std::move(o));
}

}  // namespace

const project::VoiceOver* find_take(const project::Project& project, std::string_view id) {
  // The cast only lets both lookups share one loop: nothing is written, and the result is const
  // again.
  return find_take_mut(const_cast<project::Project&>(project), id);
}

bool move_take_to(project::Project& project, std::string_view id, double source_ms) {
  auto* take = find_take_mut(project, id);
  if (!take) return false;
  take->source_start_ms = source_ms;
  return true;
}

std::vector<NarrationTake> narration_takes(const project::Project& project) {
  std::vector<NarrationTake> out;
  if (project.scenes.empty()) return out;
  for (const auto& t : project.scenes.front().voice_overs) {
    const json::Value* type = t.source.get("type");
    const json::Value* text = t.source.get("text");
    // Only takes whose source has the type and text that narration_source writes are listed; the
    // others are passed over. A take without a readable voice is listed with an empty one.
    if (type && type->is_string() && type->as_string() == "kokoro" && text && text->is_string())
      out.push_back({t.id, text->as_string(), t.source_start_ms, t.kokoro_voice().value_or("")});
  }
  return out;
}

// A reading that names a take to replace refreshes it in place, and one that names none becomes a
// new take at the end of the list. A reading whose take is gone is skipped without stopping the
// others.
NarrationPlacement place_narration(project::Project& project, std::span<const Reading> results) {
  NarrationPlacement out;
  auto* takes = first_takes(project);
  std::size_t placed = 0;
  bool replaced_one = false;
  std::string last_id;
  bool lost = false;
  for (const auto& r : results) {
    if (r.replace) {
      auto* take = find_take_mut(project, *r.replace);
      if (!take) {
        lost = true;
        continue;
      }
      // The id, the start and the attach mode are left alone, so the take keeps its place on the
      // timeline while its file, length and text change. The file offset returns to 0 together
      // with the new file.
      take->file_name = r.file_name;
      take->voiceover_duration_ms = r.duration_ms;
      take->cw_file_offset_ms = 0;
      take->source = narration_source(r);
      last_id = take->id;
      replaced_one = true;
    } else {
      if (!takes) continue;
      project::VoiceOver take;
      take.id = project::new_id();
      take.attach_mode = "first-frame";
      take.source_start_ms = r.at_source_ms;
      take.voiceover_duration_ms = r.duration_ms;
      take.file_name = r.file_name;
      take.source = narration_source(r);
      // Taken before the move below, which may leave the local take's strings empty.
      last_id = take.id;
      replaced_one = false;
      takes->push_back(std::move(take));
    }
    ++placed;
  }
  // Here changed stays false, which place_readings passes to commit. The message needs a lost
  // take; an empty list of readings gives no status.
  if (placed == 0) {
    if (lost) out.status = "The take was deleted while it was being read";
    return out;
  }
  out.changed = true;
  // With one reading placed, last_id and replaced_one both describe that reading, whatever was
  // skipped around it. With more, nothing is selected.
  if (placed == 1) {
    out.selected = last_id;
    out.status = replaced_one ? "Read the take again" : "Added the narration";
  } else {
    out.status = fmt::format("Read {} narration takes again", placed);
  }
  return out;
}

bool switch_to_enhanced(project::Project& project, std::string_view take_file, const std::string& new_file,
                        std::string_view kind) {
  auto* takes = first_takes(project);
  if (!takes) return false;
  bool any = false;
  for (auto& t : *takes) {
    // Several takes may use the same file, so the loop goes on after the first match.
    if (t.file_name != take_file) continue;
    t.set_enhanced(new_file, kind);
    any = true;
  }
  return any;
}

bool use_original(project::Project& project, std::string_view id) {
  auto* take = find_take_mut(project, id);
  if (!take) return false;
  // A copy, because reverting may change the file name of the very take it was read from, and the
  // loop still has to match the remaining ones against the old name.
  const std::string file = take->file_name;
  for (auto& t : *first_takes(project))
    if (t.file_name == file) t.revert_enhancement();
  return true;
}

// A stored grade equal to the default offers nothing to reset, although reset_grade would still
// clear it and return true.
bool grade_resettable(const project::Project& project) {
  const auto& grade = project.config.camera.cw_color_grade;
  return grade && !project::ColorGrade::is_default(*grade);
}

bool reset_grade(project::Project& project) {
  if (!project.config.camera.cw_color_grade) return false;
  project.config.camera.cw_color_grade.reset();
  return true;
}

Result add_take(Document& doc, project::VoiceOver take) {
  // Copied first, since the lambda moves the take into the project and the id is needed
  // afterwards.
  std::string id = take.id;
  Result r =
      commit(doc, [&](project::Project& p) { p.scenes.front().voice_overs.push_back(std::move(take)); });
  if (r.stepped) r.added = std::move(id);
  return r;
}

Result add_recovered_takes(Document& doc, std::vector<project::VoiceOver> takes) {
  std::size_t added = 0;
  Result r = commit(doc, [&](project::Project& p) {
    auto& stored = p.scenes.front().voice_overs;
    for (project::VoiceOver& t : takes) {
      // The list searched grows as takes are added, so a file that occurs twice among the
      // recovered takes is added once, as is one the project already has left out.
      if (std::ranges::any_of(stored,
                              [&](const project::VoiceOver& v) { return v.file_name == t.file_name; }))
        continue;
      stored.push_back(std::move(t));
      ++added;
    }
    return added > 0;
  });
  if (r.stepped)
    r.status = added == 1 ? std::string("Recovered a voice-over take that was cut short")
                          : fmt::format("Recovered {} voice-over takes that were cut short", added);
  return r;
}

Result move_take(Document& doc, std::string_view id, double source_ms) {
  return commit(doc, [&](project::Project& p) { return move_take_to(p, id, source_ms); });
}

Result place_readings(Document& doc, std::span<const Reading> results) {
  NarrationPlacement placed;
  Result r = commit(doc, [&](project::Project& p) {
    placed = place_narration(p, results);
    return placed.changed;
  });
  // Set whether or not a step was taken, so the message about a deleted take gets through when
  // nothing was placed.
  r.status = std::move(placed.status);
  r.added = std::move(placed.selected);
  return r;
}

Result switch_take_to_enhanced(Document& doc, std::string_view take_file, const std::string& new_file,
                               std::string_view kind) {
  return commit(doc, [&](project::Project& p) { return switch_to_enhanced(p, take_file, new_file, kind); });
}

Result use_original_take(Document& doc, std::string_view id) {
  Result r = commit(doc, [&](project::Project& p) { return use_original(p, id); });
  if (r.stepped) r.status = "Back to the voice-over as recorded";
  return r;
}

Result reset_camera_grade(Document& doc) {
  return commit(doc, [](project::Project& p) { return reset_grade(p); });
}

}  // namespace cw::edits
