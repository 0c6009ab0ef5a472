/*
 * Answers tool calls by name: it builds one list of tools with their schemas and runs the calls on
 * project packages kept open in memory. Tools::call takes a mutex, sends the server's own names to
 * their State methods and hands other listed names to catalogue_call, which runs the tool and
 * saves a change under the package lock. The methods share the open projects, the current project
 * and the running recording, and expect that mutex to be held. A timed recording and an export let
 * it go for their long part. A tool's own failure is a reply marked as an error; an unknown name
 * is a CallRefusal.
 */
#include "mcp_tools.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/host/program_services.hpp"
#include "clip_cache.hpp"
#include "cw/agent/tool_args.hpp"
#include "cw/agent/tool_catalogue.hpp"
#include "cw/agent/tools.hpp"
#include "cw/core/base64.hpp"
#include "cw/core/channel.hpp"
#include "cw/core/files.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/quoting.hpp"
#include "cw/export/export_job.hpp"
#include "cw/platform/app_folders.hpp"
#include "cw/project/package_lock.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/speech/speech_services.hpp"
#include "mcp_media.hpp"
#include "mcp_projects.hpp"
#include "mcp_server.hpp"
#include "template_project.hpp"

namespace cw::tool::mcp {

namespace fs = std::filesystem;

namespace {

// How long a call waits for another writer (the editor's save takes
// milliseconds) before it says the project is busy.
constexpr std::chrono::milliseconds lock_wait{2000};

// Schema builders in the catalogue's style.
json::Value of_type(std::string_view type, std::string_view description = {}) {
  json::Object o{{"type", type}};
  // An empty description leaves the key out: of_type("number") gives just {"type": "number"}.
  if (!description.empty()) o.push_back("description", description);
  return o;
}
json::Value object(json::Object properties, std::initializer_list<std::string_view> required = {}) {
  json::Object o{{"type", "object"}, {"properties", std::move(properties)}};
  // A schema with nothing required gets no "required" key at all, rather than an empty list.
  if (required.size() > 0) {
    json::Array names;
    for (std::string_view r : required) names.emplace_back(r);
    o.push_back("required", std::move(names));
  }
  return o;
}
json::Value tool(std::string_view name, std::string_view description, json::Value schema) {
  return json::Object{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

json::Value project_property() {
  return of_type("string",
                 "Path of the .clipwright project package to work on; default: the one opened or made last");
}

// The enum is filled from builtin_templates() while the list is built, so the keys offered follow
// the templates compiled in and need no second list here.
json::Value template_keys() {
  json::Array keys;
  for (const auto& t : session::builtin_templates()) keys.emplace_back(t.key);
  return json::Object{{"type", "string"},
                      {"description", "A built-in template to make the project from"},
                      {"enum", std::move(keys)}};
}

// The tools around the catalogue's.
void add_server_tools(json::Array& out) {
  out.push_back(
      tool("list_projects",
           "Lists the projects in the projects folder, newest first, with their name, path and length.",
           object({})));
  out.push_back(
      tool("new_project", "Makes a new project from a built-in template or a video file and opens it.",
           object({{"template", template_keys()},
                   {"video", of_type("string", "Path of an .mp4, .mov or .m4v video to make it from")},
                   {"folder", of_type("string", "Folder to make it in; default: the projects folder")}})));
  out.push_back(
      tool("open_project", "Opens a project package so that the following calls work on it.",
           object({{"project", of_type("string", "Path of the .clipwright project package")}}, {"project"})));
  json::Value area = object({{"x", of_type("number")},
                             {"y", of_type("number")},
                             {"width", of_type("number")},
                             {"height", of_type("number")}},
                            {"x", "y", "width", "height"});
  // object() takes no description, so it is added to the finished schema before that is moved into
  // the tool below.
  area.as_object().insert("description", "Part of the display in desktop points; default: the whole display");
  out.push_back(
      tool("record_screen",
           "Starts recording a display or an area of it, with or without microphone and system sound, until "
           "stop_recording (or for the given seconds).",
           object({{"display", of_type("integer", "Display number; default: the primary display")},
                   {"area", std::move(area)},
                   {"microphone", of_type("boolean", "Record the default microphone (default false)")},
                   {"system_audio", of_type("boolean", "Record the system sound (default false)")},
                   {"seconds", of_type("number", "Stop by itself after this long and make the project")}})));
  out.push_back(
      tool("stop_recording", "Stops the recording and makes it a new project, which it opens.", object({})));
  out.push_back(tool(
      "export_video", "Exports the project as a video file (MP4 by default) and reports its path.",
      object(
          {{"project", project_property()},
           {"path",
            of_type("string", "The video file to write; default: the project's name in the projects folder")},
           {"format", json::Object{{"type", "string"}, {"enum", json::Array{"mp4", "gif"}}}},
           {"height", of_type("integer", "Height in pixels (default 1080)")},
           {"frame_rate", of_type("number", "Frames per second (default 30)")},
           {"include_audio", of_type("boolean", "Default true")}})));
}

constexpr std::string_view transcribe_description =
    "Transcribes the recording's microphone and voice-overs on this computer (downloading the speech model "
    "once) and answers when the transcript is in the project.";

// Turns the catalogue's definitions into the server's form: "input_schema" becomes "inputSchema",
// and a project argument is added that target() reads and catalogue_call takes out again before
// the tool runs.
json::Array make_tool_list() {
  json::Array out;
  const json::Value catalogue = agent::tool_definitions();
  for (const json::Value& d : catalogue.as_array()) {
    // A copy, because the catalogue is const and the schema gets a property added. The dereference
    // relies on each definition having an input_schema.
    json::Value schema = *d.get("input_schema");
    if (json::Value* props = schema.get("properties"); props != nullptr && props->is_object())
      props->as_object().insert("project", project_property());
    const std::string& name = d.get("name")->as_string();
    // The editor's transcription runs in the background; here the call runs it to its end.
    const std::string description =
        name == "transcribe" ? std::string(transcribe_description) : d.get("description")->as_string();
    out.push_back(tool(name, description, std::move(schema)));
  }
  add_server_tools(out);
  return out;
}

// Built by moves (an initializer list would copy the text).
json::Value text_block(std::string text) {
  json::Object block{{"type", "text"}};
  block.push_back("text", std::move(text));
  return block;
}
// The failure travels inside an ordinary reply, so the client gets the text as the tool's result
// and not as a refused call.
ToolReply tool_error(std::string text) {
  return ToolReply{json::Array{text_block(std::move(text))}, true};
}
ToolReply tool_text(const json::Value& value) {
  return ToolReply{json::Array{text_block(json::to_compact(value))}, false};
}

// Whether a tool of that name is listed.
bool in_catalogue(const json::Array& list, std::string_view name) {
  // Goes through the whole list by exact name, the server's own tools as well as the catalogue's.
  return std::ranges::any_of(list, [&](const json::Value& t) { return t.get("name")->as_string() == name; });
}

// A value of another type counts as missing: new_project with {"template": 5} and no video is
// answered as if neither had been given.
std::optional<std::string> string_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.get(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// Missing and null both give the fallback; any other value that is no boolean is an error, so
// "true" in quotes is refused rather than read as true.
std::expected<bool, std::string> bool_arg(const json::Value& args, std::string_view key, bool fallback) {
  const json::Value* v = args.get(key);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_bool()) return std::unexpected(std::string(key) + " must be true or false");
  return v->as_bool();
}

json::Value project_summary(const fs::path& folder, const project::Project& project) {
  return json::Object{{"name", project.name},
                      {"path", folder.string()},
                      {"durationMs", agent::rounded_ms(project_length_ms(project))}};
}

}  // namespace

// What the calls share, and the methods that run them. The methods do not lock for themselves:
// Tools::call and Tools::finish hold `mutex` around them. record_screen and export_call are handed
// the caller's lock as well, so that they can release it while they wait.
struct Tools::State {
  ToolsOptions options;
  // Built once with the State and not changed afterwards, which is why list() and knows() read it
  // without the mutex.
  json::Array list = make_tool_list();
  std::mutex mutex;  // everything below
  OpenProjects projects;
  HostShared host;
  // Set from a successful start until stop_recording takes it out. Its presence refuses a second
  // recording, and its absence tells a timed wait that another call ended it.
  std::optional<ScreenRecording> recording;

  fs::path projects_folder() const {
    return options.projects_folder.empty() ? session::projects_dir() : options.projects_folder;
  }

  // The project a call names, or the current one.
  std::expected<fs::path, std::string> target(const json::Value& args) {
    // A null project counts as not given and falls through to the current one; a value of another
    // type is an error, so that a call does not land on the wrong project.
    if (const json::Value* p = args.get("project"); p != nullptr && !p->is_null()) {
      if (!p->is_string())
        return std::unexpected(std::string("project must be the path of a project package"));
      return project_path(p->as_string());
    }
    if (!projects.current)
      return std::unexpected(
          std::string("no project is open: give a project path, or call open_project, new_project or "
                      "record_screen first"));
    return *projects.current;
  }

  // `input` is the call's arguments, taken whole: a patch may be tens of
  // megabytes, not copied once more.
  CallReply catalogue_call(std::string_view name, json::Value input, const CallControl& control) {
    auto folder = target(input);
    if (!folder) return tool_error(folder.error());
    auto opened = projects.open(*folder);
    if (!opened) return tool_error(opened.error());
    OpenProject& p = **opened;
    // The project key was added by make_tool_list and is no argument of the tool itself. target()
    // has to read it before it is erased here.
    input.as_object().erase("project");
    agent::ToolContext& context = p.context;
    // The context stays with the open project between calls, so the stop token and host of an
    // earlier call must be replaced before the tool runs.
    context.stop = control.stop;
    context.host = call_host(host, p, control.stop);
    // Copied before the tool runs, to be compared with the file's stamp once the package lock is
    // held.
    const FileStamp read = p.stamp;
    // The catalogue's undo takes its steps off; a change that is not saved gives them back.
    std::optional<std::vector<project::Project>> steps;
    // Copied for this one tool only, as the steps are whole projects. Whether `steps` is set also
    // tells save_change below that the change is an undo.
    if (name == "undo_answers") steps = context.answer_snapshots;
    agent::ToolResult result = agent::run_tool(context, name, input);
    // Dropped so that it does not carry over into the next call on the same context.
    context.seek.reset();
    // What a tool leaves for the editor: a transcription runs here as the
    // editor's job; the export window has no stand-in (export_video is its).
    std::optional<agent::Transcribe> transcription;
    bool export_window = false;
    for (auto& request : context.editor_requests) {
      if (auto* t = std::get_if<agent::Transcribe>(&request))
        transcription = std::move(*t);
      else
        export_window = true;
    }
    // Emptied before the result is looked at, so that a failed call leaves no request behind for
    // the next one.
    context.editor_requests.clear();
    if (!result) return tool_error(result.error());
    if (export_window && !result->project_changed)
      return tool_error("There is no export window here: call export_video to export the project");
    if (transcription) {
      // Set before the job starts, so the project becomes the current one even when the
      // transcription fails or is cancelled.
      projects.current = *folder;
      return transcribe(p, std::move(transcription->language), control);
    }
    if (result->project_changed) {
      // Puts the package's copy back into the context. Without this a change that was refused or
      // could not be saved would stay in memory, where a later call would work on it and save it.
      auto unchanged = [&](std::string why) -> CallReply {
        context.project = p.package.project;
        if (steps) context.answer_snapshots = std::move(*steps);
        return tool_error(std::move(why));
      };
      // The lock for the save alone: a call reads without it, and the
      // save lands only on the project.json the call read.
      auto lock = project::PackageLock::take(*folder, lock_wait);
      if (!lock) {
        // Only a busy package gets the advice to try again. It is told apart by its message, so
        // this branch depends on package_busy_text staying part of that error's text.
        if (lock.error().to_string().find(project::package_busy_text) != std::string::npos)
          return unchanged("The project " + folder->string() +
                           " is being changed by another program (the editor saving it?); nothing was done, "
                           "try again in a moment");
        return unchanged(project::to_string(lock.error()));
      }
      // Compared only now that the lock is held; checked earlier, another writer could still save
      // between the check and the save below. If the editor saved while the tool ran, the stamps
      // differ and its version stays.
      if (project_file_stamp(*folder) != read)
        return unchanged(
            "The project " + folder->string() +
            " was changed by another program while the call ran; nothing was done, call it again");
      // `lock` lives to the end of this block, so the save is over before another writer can take
      // the package. A failed save rolls the context back too.
      if (auto saved = projects.save_change(p, steps.has_value()); !saved) return unchanged(saved.error());
    }
    ToolReply reply;
    reply.content.push_back(text_block(std::move(result->content)));
    // JSON cannot carry raw bytes, so each image goes as base64 in a block of its own, after the
    // text.
    for (const auto& image : result->images)
      reply.content.push_back(json::Object{
          {"type", "image"},
          {"data",
           encode_base64(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()))},
          {"mimeType", "image/jpeg"}});
    // Set last, so that a call that failed above does not switch the current project.
    projects.current = *folder;
    return reply;
  }

  // The editor's transcription job on the package, to its end: the
  // transcript files land in the package's transcripts folder (each written
  // whole by the store; project.json does not change, so nothing else is
  // saved), and the context's transcript is read from them.
  CallReply transcribe(OpenProject& p, std::optional<std::string> language, const CallControl& control) {
    // Made on first use and kept in the options for later calls; the mutex held by the call covers
    // this write.
    if (!options.speech) options.speech = studio::program_voice_sides().speech;
    auto [tx, rx] = make_channel<speech::TranscriptionMsg>();
    // Carries the call's stop token into the job, which is how a cancelled call reaches the
    // worker.
    const Progress job(control.stop);
    // The worker uses `job` by reference, so `job` is declared first and outlives it: a jthread
    // joins when it is destroyed. The sender is moved in and goes away with the worker, so the
    // loop below cannot wait forever on a job that ended without a last message.
    std::jthread worker(
        [speech = options.speech, folder = p.package.folder, language, &job, tx = std::move(tx)]() mutable {
          speech->transcription_job(folder, speech::WhisperModel::Base, language, job, std::move(tx));
        });
    std::optional<std::expected<std::uint64_t, std::string>> finished;
    // The stop token is not looked at here: the job has it, and the loop runs on until the job
    // reports its end or the channel closes.
    while (!finished) {
      auto got = rx.recv_for(std::chrono::milliseconds(100));
      if (auto* error = std::get_if<RecvError>(&got)) {
        if (*error == RecvError::Timeout) continue;
        // A receive error other than a timeout, with no Finished message before it: the outcome is
        // unknown and is answered as a failure.
        finished = std::unexpected(std::string("The transcription stopped unexpectedly."));
        break;
      }
      auto& msg = std::get<speech::TranscriptionMsg>(got);
      if (auto* end = std::get_if<speech::TranscriptionMsg::Finished>(&msg.value)) {
        finished = std::move(end->words);
      } else if (!control.progress) {
        // Without a progress callback the other messages are skipped; Finished is tested first, so
        // the loop still ends.
        continue;
      } else if (auto* d = std::get_if<speech::TranscriptionMsg::Downloading>(&msg.value)) {
        control.progress(double(d->done), double(d->total.value_or(0)), "Downloading the speech model");
      } else if (auto* t = std::get_if<speech::TranscriptionMsg::Transcribing>(&msg.value)) {
        // One scale across all parts: with 3 parts, part 1 at 50 percent is reported as 150 of
        // 300.
        control.progress(double(t->part * 100 + t->percent), double(t->parts * 100), "Transcribing");
      }
    }
    // Finished may arrive while the worker is still running; joining first means the job is done
    // with the folder before the transcript is read from it.
    worker.join();
    fill_transcript(p);
    if (!*finished) {
      if (finished->error() == "cancelled") return tool_error("Cancelled.");
      return tool_error("Transcription failed: " + finished->error());
    }
    // `finished` is an optional around an expected: *finished is the outcome, **finished the
    // number of words.
    json::Object out{{"words", **finished}};
    out.push_back("language", language ? json::Value(*language) : json::Value("detected by the model"));
    out.push_back("hasTranscript", !p.context.transcript.empty());
    return tool_text(out);
  }

  CallReply list_projects() {
    const fs::path root = projects_folder();
    struct Found {
      fs::path path;
      fs::file_time_type time;
    };
    std::vector<Found> found;
    std::error_code ec;
    // A folder that cannot be opened or read on sets ec and ends the loop, so the answer is an
    // empty or shorter list and not an error.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      if (!project::is_project_dir(path)) continue;
      std::error_code tec;
      auto time = fs::last_write_time(path / project::project_file_name, tec);
      // The time is that of project.json, not of the folder. One that cannot be read becomes the
      // smallest time, which puts the project last in the newest-first order.
      found.push_back({path, tec ? fs::file_time_type::min() : time});
    }
    std::ranges::sort(found, [](const Found& a, const Found& b) { return a.time > b.time; });
    json::Array out;
    for (const Found& f : found) {
      // Loaded directly and not through `projects`, so listing neither opens a project nor changes
      // the current one. A package that fails to load is listed with its error, and the rest still
      // follow.
      auto package = project::load_project_folder(f.path);
      if (!package) {
        out.push_back(
            json::Object{{"path", f.path.string()}, {"error", project::to_string(package.error())}});
        continue;
      }
      out.push_back(project_summary(f.path, package->project));
    }
    return tool_text(json::Object{{"folder", root.string()}, {"projects", std::move(out)}});
  }

  CallReply open_project(const json::Value& args) {
    auto given = string_arg(args, "project");
    if (!given) return tool_error("open_project needs the project's path");
    auto folder = project_path(*given);
    if (!folder) return tool_error(folder.error());
    auto opened = projects.open(*folder);
    if (!opened) return tool_error(opened.error());
    // Only after the package opened, so a failed call leaves the earlier project current.
    projects.current = *folder;
    return tool_text(project_summary(*folder, (*opened)->context.project));
  }

  // The common end of the calls that make a project: it opens the new package, makes it current
  // and answers with its summary. The folder comes from this program and so does not go through
  // project_path as an agent's path does.
  CallReply opened_project(const fs::path& folder) {
    auto opened = projects.open(folder);
    if (!opened) return tool_error(opened.error());
    projects.current = folder;
    return tool_text(project_summary(folder, (*opened)->context.project));
  }

  std::expected<fs::path, std::string> recordings_folder() const {
    if (!options.recordings_folder.empty()) return options.recordings_folder;
    auto folder = platform::recordings_folder();
    if (!folder) return std::unexpected("no recordings folder: " + folder.error().to_string());
    return *folder;
  }

  CallReply new_project(const json::Value& args, const CallControl& control) {
    auto key = string_arg(args, "template");
    auto video = string_arg(args, "video");
    // Equal means both or neither were given. Past this line exactly one is set, so *key may be
    // read once the video branch has returned.
    if (key.has_value() == video.has_value())
      return tool_error("new_project needs either a template (one of the listed keys) or a video file");
    // The call's folder goes before the server's option; with neither, it stays empty and
    // projects_folder_for picks the place.
    std::optional<fs::path> out;
    if (auto folder = string_arg(args, "folder"))
      out = fs::path(*folder);
    else if (!options.projects_folder.empty())
      out = options.projects_folder;
    auto folder = projects_folder_for(out);
    if (!folder) return tool_error(folder.error());
    if (video) {
      auto recordings = recordings_folder();
      if (!recordings) return tool_error(recordings.error());
      std::error_code ec;
      const fs::path file = fs::absolute(fs::path(*video), ec);
      auto made = import_video_project(ec ? fs::path(*video) : file, *recordings, *folder, control);
      if (!made) return tool_error(made.error());
      return opened_project(*made);
    }
    const session::BuiltinTemplate* record = session::builtin_template(*key);
    if (record == nullptr) return tool_error("there is no built-in template " + debug_quoted(*key));
    // The callback may be empty, and calling an empty std::function throws, hence the test inside
    // the lambda.
    Progress progress(control.stop, [&](std::uint64_t done, std::uint64_t total) {
      if (control.progress) control.progress(double(done), double(total), "Making the project");
    });
    auto made = make_template_project(*record, *folder, progress, template_clips_folder());
    if (!made) return tool_error(made.error());
    return opened_project(*made);
  }

  // Without seconds it starts the recording and answers at once, and the recording lives on in the
  // State. With seconds it waits the time out and ends through stop_recording, so the answer is
  // then the new project.
  CallReply record_screen(std::unique_lock<std::mutex>& lock, const json::Value& args,
                          const CallControl& control) {
    if (recording) return tool_error("a recording is already running; call stop_recording first");
    RecordRequest request;
    if (const json::Value* d = args.get("display"); d != nullptr && !d->is_null()) {
      if (!d->is_integer() || d->as_number() < 0) return tool_error("display must be a display number");
      request.display = static_cast<std::uint32_t>(d->as_number());
    }
    if (const json::Value* a = args.get("area"); a != nullptr && !a->is_null()) {
      project::Rect rect;
      // Pairs each key with the field it fills. All four are required, and the first that is
      // missing or no number ends the call before anything is recorded.
      for (auto [key, field] :
           {std::pair{"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width}, {"height", &rect.height}}) {
        auto v = agent::arg_required_number(*a, key);
        if (!v) return tool_error("area: " + v.error());
        *field = *v;
      }
      if (rect.width < 32 || rect.height < 32) return tool_error("area must be at least 32 by 32 points");
      request.area = rect;
    }
    auto mic = bool_arg(args, "microphone", false);
    if (!mic) return tool_error(mic.error());
    if (*mic) request.microphone = "default";
    auto sound = bool_arg(args, "system_audio", false);
    if (!sound) return tool_error(sound.error());
    request.system_audio = *sound;
    auto seconds = agent::arg_number(args, "seconds");
    if (!seconds) return tool_error(seconds.error());
    // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
    // 0 is refused, 3600 is accepted.
    if (*seconds && !(**seconds > 0 && **seconds <= 3600))
      return tool_error("seconds must be above 0 and at most 3600");

    auto recordings = recordings_folder();
    if (!recordings) return tool_error(recordings.error());
    std::error_code ec;
    fs::create_directories(*recordings, ec);
    auto started = ScreenRecording::start(request, *recordings);
    if (!started) return tool_error(started.error());
    recording.emplace(std::move(*started));
    if (!*seconds)
      return tool_text(json::Object{{"recording", true}, {"folder", recording->folder().string()}});

    // A timed recording: the lock is let go while it runs, so that other
    // calls (and stop_recording) are answered.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(**seconds);
    lock.unlock();
    // A stop request only ends the wait early: what was recorded until then is still made into a
    // project below.
    while (std::chrono::steady_clock::now() < end && !control.stop.stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Held for the check alone, since stop_recording on another thread may be emptying
      // `recording` at this moment.
      std::lock_guard check(mutex);
      if (!recording) return tool_error("the recording was stopped by stop_recording");
    }
    lock.lock();
    // Looked at again because stop_recording may have run between the last check and taking the
    // lock back.
    if (!recording) return tool_error("the recording was stopped by stop_recording");
    return stop_recording();
  }

  CallReply stop_recording() {
    if (!recording) return tool_error("no recording is running");
    // Moving out of *recording leaves the optional set, so it is reset as well. Doing both before
    // finish() means that a finish that fails does not block the next recording.
    ScreenRecording r = std::move(*recording);
    recording.reset();
    auto made = r.finish(projects_folder());
    if (!made) return tool_error(made.error());
    return opened_project(*made);
  }

  // Checks the arguments and reads the shared state under the lock, then renders from the local
  // `request` and `name` with the lock released.
  CallReply export_call(std::unique_lock<std::mutex>& lock, const json::Value& args,
                        const CallControl& control) {
    auto folder = target(args);
    if (!folder) return tool_error(folder.error());
    ExportRequest request;
    request.project_folder = *folder;
    request.projects_folder = projects_folder();
    request.program = options.tool_program;
    if (auto path = string_arg(args, "path")) {
      std::error_code ec;
      request.output = fs::absolute(fs::path(*path), ec);
      // A path such as "videos/" ends in a separator and has no file name to write to.
      if (ec || !request.output.has_filename()) return tool_error("path must name a video file");
    }
    constexpr std::string_view formats[] = {"mp4", "gif"};
    auto format = agent::arg_choice(args, "format", formats);
    if (!format) return tool_error(format.error());
    request.gif = format->value_or("mp4") == "gif";
    // Only a path the call gave is checked against the format; the output is still empty when none
    // was given.
    if (!request.output.empty())
      if (auto refused = exporter::output_extension_refusal(
              request.output, request.gif ? media::VideoCodec::Gif : media::VideoCodec::H264))
        return tool_error(*refused);
    auto height = agent::arg_number(args, "height");
    if (!height) return tool_error(height.error());
    if (*height && !(**height >= 2 && **height <= 4320)) return tool_error("height must be from 2 to 4320");
    // The range was checked before the cast, so the value fits; a fraction is cut off, 720.5
    // becoming 720.
    request.height = static_cast<std::uint32_t>(height->value_or(1080));
    auto rate = agent::arg_number(args, "frame_rate");
    if (!rate) return tool_error(rate.error());
    if (*rate && !(**rate >= 1 && **rate <= 120)) return tool_error("frame_rate must be from 1 to 120");
    request.frame_rate = rate->value_or(30);
    auto audio = bool_arg(args, "include_audio", true);
    if (!audio) return tool_error(audio.error());
    request.include_audio = *audio;
    // A copy, because another call may change or reload the open project once the lock is
    // released.
    std::string name;
    {
      // The export reads the saved package, which every change here has
      // saved already.
      auto opened = projects.open(*folder);
      if (!opened) return tool_error(opened.error());
      name = (*opened)->context.project.name;
    }
    // Set while the lock is still held, so the project stays current even if the export fails.
    projects.current = *folder;
    lock.unlock();
    auto exported = export_video(request, name, control);
    lock.lock();
    if (!exported) return tool_error("The export failed: " + exported.error());
    return tool_text(json::Object{{"path", exported->path.string()}, {"frames", exported->frames}});
  }
};

Tools::Tools(ToolsOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  // Read from the stored options, as the parameter has been moved from by now.
  state_->host.services = state_->options.services;
}

// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
Tools::~Tools() = default;

const json::Array& Tools::list() const {
  return state_->list;
}

bool Tools::is_long(std::string_view name) {
  // The server's own that make, read or write whole projects and videos, and
  // the catalogue's that decode the recording, copy files in, or wait on
  // the online services or a voice.
  constexpr std::string_view long_ones[] = {
      "list_projects", "new_project",    "record_screen", "stop_recording",   "export_video", "view_frames",
      "get_motion",    "import_file",    "add_overlay",   "search_photos",    "use_photo",    "search_music",
      "use_music",     "favorite_music", "add_narration", "update_narration", "transcribe"};
  // A name that is not in the table counts as quick, so a new slow tool has to be added by hand.
  return std::ranges::find(long_ones, name) != std::end(long_ones);
}

bool Tools::knows(std::string_view name) const {
  return in_catalogue(state_->list, name);
}

CallReply Tools::call(std::string_view name, json::Value arguments, const CallControl& control) {
  State& s = *state_;
  // A unique_lock and not a lock_guard, because record_screen and export_call release it while
  // they wait.
  std::unique_lock lock(s.mutex);
  if (name == "list_projects") return s.list_projects();
  if (name == "open_project") return s.open_project(arguments);
  if (name == "new_project") return s.new_project(arguments, control);
  if (name == "record_screen") return s.record_screen(lock, arguments, control);
  if (name == "stop_recording") return s.stop_recording();
  if (name == "export_video") return s.export_call(lock, arguments, control);
  // The server's own names have been handled above, so a listed name that gets here is one of the
  // catalogue's.
  if (!in_catalogue(s.list, name))
    return std::unexpected(CallRefusal{invalid_params, "Unknown tool: " + std::string(name)});
  return s.catalogue_call(name, std::move(arguments), control);
}

void Tools::finish() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  // There is no call to answer here, so the reply is dropped, a failure included.
  if (s.recording) (void)s.stop_recording();
}

}  // namespace cw::tool::mcp
