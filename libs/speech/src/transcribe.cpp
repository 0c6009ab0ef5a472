/*
 * Turns a project's microphone sessions and voice-over files into transcript files with the
 * whisper library. transcription_thread drives one job and reports it as messages:
 * transcribe_project checks the language, lists the sources, has ready_model fetch, verify and
 * load the model, then decodes, recognises and writes one source after another. The messages go
 * through one SharedSender, whose mutex keeps them apart. Cancelling is polled through Progress
 * between steps, and by on_abort while the model runs. Each transcript is written before the next
 * source starts, so a later failure or cancel leaves the earlier ones in place.
 */
#include "cw/speech/transcribe.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <whisper.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "cw/core/named_logger.hpp"
#include "cw/core/sha256.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/audio.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/project/store.hpp"
#include "cw/project/transcript_files.hpp"
#include "cw/speech/download.hpp"
#include "cw/speech/on_device.hpp"
#include "cw/speech/whisper.hpp"

namespace cw::speech {
namespace {

// The rate the model takes: its times are counted in samples of it.
constexpr std::uint32_t kWhisperRate = 16000;

SpeechError project_error(const project::ProjectError& error) {
  return SpeechError{project::to_string(error)};
}

// A voice-over's file name as one plain component of the voiceovers folder.
bool plain_component(std::string_view name) {
  // "take.wav" passes; "..", "a/b.wav" and an empty name do not, because joined to the folder they
  // would name something other than a file directly in it.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool regular_file_no_link(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a regular file gives false, as does a
  // missing file.
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

// The file is there (links followed) with exactly this size.
bool present_by_size(const std::filesystem::path& path, std::uint64_t size) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // The file can vanish after the test above, so ec is looked at again before the length is
  // believed.
  const auto length = std::filesystem::file_size(path, ec);
  return !ec && length == size;
}

// A file of the right size can still be damaged, and the library may abort
// the process on one: the file is hashed before its first load in this
// process, and again only when its size or change time moves.
std::expected<void, SpeechError> check_model_digest(const std::filesystem::path& path,
                                                    std::string_view sha256) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(
        SpeechError{fmt::format("loading {}", path.native()), {"cannot read the model file"}});
  using Key = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;
  // Shared by the whole process. The lock is held during the hashing too, so a second caller for
  // the same file waits and then finds the entry.
  static std::mutex mutex;
  static std::map<Key, std::string> checked;  // the digest each passed with
  // Rewriting a file moves its change time and so gives a new key; the nanoseconds tell apart
  // writes within one second.
  const Key key{path.native(), static_cast<std::int64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
  std::lock_guard lock(mutex);
  // Hex digests are compared without regard to case, so "AB" equals "ab".
  auto same = [&](const std::string& a) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, sha256, [&](char x, char y) { return lower(x) == lower(y); });
  };
  // The stored digest must also be the wanted one: the same file asked for with another checksum
  // is hashed again.
  if (auto it = checked.find(key); it != checked.end() && same(it->second)) return {};
  std::ifstream in(path, std::ios::binary);
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  // The last read comes up short and ends the loop, but gcount still tells how many bytes it
  // delivered. A file of two and a half buffers takes three reads, the last adding half a buffer.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hash.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  const auto digest = hash.hex();
  SpeechError failed{fmt::format("loading {}", path.native())};
  // Only a loop that reached the end of the file has hashed all of it; a failed open or a read
  // error leaves eof unset.
  if (!in.eof() || !digest) {
    failed.causes.emplace_back("cannot read the model file");
    return std::unexpected(failed);
  }
  if (!same(*digest)) {
    failed.causes.push_back(fmt::format("checksum {} does not match", *digest));
    return std::unexpected(failed);
  }
  // Only a digest that passed is stored, so a file that failed is hashed anew at the next call.
  checked[key] = *digest;
  return {};
}

// Downloads if the size is wrong, checks the digest, then loads. One call downloads at most once:
// either because the size was wrong at the start, or because a file that was already there fails
// its digest.
std::expected<WhisperContext, SpeechError> ready_model(const TranscriptionJob& job, const Progress& progress,
                                                       SharedSender& sender) {
  const auto& file = job.model_file;
  if (!file.path) return std::unexpected(no_models_folder_error());
  const std::filesystem::path& path = *file.path;
  const auto download = [&]() -> std::expected<void, SpeechError> {
    const auto folder = path.parent_path();
    if (folder.empty()) return std::unexpected(SpeechError{"models folder"});
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(SpeechError{"creating " + folder.native(), {ec.message()}});
    // Shares the caller's stop token, so a cancel reaches the download too. A total of 0 is sent
    // on as an unknown size.
    const Progress reporting(progress.stop_token(), [&sender](std::uint64_t done, std::uint64_t total) {
      send_transcribe_msg(sender,
                          TranscriptionMsg{TranscriptionMsg::Downloading{
                              done, total == 0 ? std::nullopt : std::optional<std::uint64_t>(total)}});
    });
    // Built at the first download and kept for the process; it is used when the job brings no
    // client.
    static const net::Client fallback = [] {
      net::ClientSettings settings;
      settings.https_only = true;
      return net::Client(settings);
    }();
    return download_model_file(path, file.sources, file.sha256, file.size,
                               job.client ? *job.client : fallback, reporting);
  };
  bool fresh = false;
  // The cheap test comes first: a wrong size already rules the file out without hashing it.
  if (!present_by_size(path, file.size)) {
    if (auto fetched = download(); !fetched) return std::unexpected(fetched.error());
    fresh = true;
  }
  if (progress.cancelled()) return std::unexpected(cancelled_error());
  if (auto checked = check_model_digest(path, file.sha256); !checked) {
    // A file of the right size and the wrong bytes (damaged on the disk, a
    // copy of another model) is fetched again once; only a fresh download
    // that fails is the error.
    if (fresh) return std::unexpected(checked.error());
    log::named_logger("cw_transcribe")->warn("{}; downloading it again", checked.error().with_causes());
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected(checked.error());
    if (auto fetched = download(); !fetched) return std::unexpected(fetched.error());
    if (progress.cancelled()) return std::unexpected(cancelled_error());
    if (auto again = check_model_digest(path, file.sha256); !again) return std::unexpected(again.error());
  }
  return load_whisper_model(path);
}

// What the library hands back to the two callbacks through their void pointer. It only borrows the
// sender and the progress, and must itself live until the model run returns, which
// transcribe_project ensures by keeping it on its stack.
struct Callbacks {
  SharedSender* sender;
  const Progress* progress;
  std::uint64_t part;
  std::uint64_t parts;
};

void on_progress(whisper_context*, whisper_state*, int percent, void* data) {
  auto* c = static_cast<Callbacks*>(data);
  report_whisper_progress(*c->sender, percent, c->part, c->parts);
}

// The library polls this during a run. True makes it stop with a non-zero code, which run_model
// tells from a real failure by asking the progress again.
bool on_abort(void* data) {
  return static_cast<Callbacks*>(data)->progress->cancelled();
}

// One lambda serves both kinds of source, which works as long as each has a path member.
std::filesystem::path source_path(const TranscriptionSource& source) {
  return std::visit([](const auto& s) { return s.path; }, source.value);
}

// Each source gets a fresh state while the loaded model is shared, so no text or timing of one
// recording carries over into the next. base is copied, and only the copy receives this source's
// callbacks.
std::expected<std::vector<project::TranscriptItem>, SpeechError> run_model(const WhisperContext& context,
                                                                           std::span<const float> samples,
                                                                           const whisper_full_params& base,
                                                                           Callbacks& callbacks) {
  const SpeechError failed{"running the speech model"};
  // The library answers success with no segment for empty input.
  if (samples.empty()) return std::unexpected(SpeechError{failed.text, {"no audio samples"}});
  std::unique_ptr<whisper_state, void (*)(whisper_state*)> state(whisper_init_state(context.get()),
                                                                 whisper_free_state);
  if (!state) return std::unexpected(SpeechError{"creating the speech model state"});
  whisper_full_params params = base;
  params.progress_callback = on_progress;
  params.progress_callback_user_data = &callbacks;
  params.abort_callback = on_abort;
  params.abort_callback_user_data = &callbacks;
  const int code = whisper_full_with_state(context.get(), state.get(), params, samples.data(),
                                           static_cast<int>(samples.size()));
  if (code != 0) {
    if (callbacks.progress->cancelled()) return std::unexpected(SpeechError{failed.text, {"cancelled"}});
    return std::unexpected(SpeechError{failed.text, {fmt::format("the speech library failed ({})", code)}});
  }
  std::vector<WhisperSegment> segments;
  const int n = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < n; ++i) {
    // The text belongs to the state, so it is copied before the state is freed on return. A null
    // becomes nullopt, which transcript_items skips.
    const char* text = whisper_full_get_segment_text_from_state(state.get(), i);
    segments.push_back({text ? std::optional<std::string>(text) : std::nullopt,
                        whisper_full_get_segment_t0_from_state(state.get(), i),
                        whisper_full_get_segment_t1_from_state(state.get(), i)});
  }
  return transcript_items(segments);
}

}  // namespace

WhisperModelFile whisper_model_file(WhisperModel model, const ModelHosts& hosts) {
  auto urls = whisper_model_sources(model, hosts);
  return {whisper_model_path(model),
          whisper_model_size(model),
          std::string(whisper_model_sha256(model)),
          {urls.begin(), urls.end()}};
}

// The result of the send is dropped, so a receiver that has gone away does not end the job.
void send_transcribe_msg(SharedSender& sender, TranscriptionMsg msg) {
  std::lock_guard lock(sender.mutex);
  (void)sender.tx.send(std::move(msg));
}

// Clamped before the cast, which would otherwise wrap: 256 would become 0, and -1 would become
// 255.
std::uint8_t clamp_percent(int percent) {
  return static_cast<std::uint8_t>(std::clamp(percent, 0, 100));
}

void report_whisper_progress(SharedSender& sender, int percent, std::uint64_t part, std::uint64_t parts) {
  send_transcribe_msg(sender,
                      TranscriptionMsg{TranscriptionMsg::Transcribing{part, parts, clamp_percent(percent)}});
}

// True for text that one pair of marks encloses, such as "(laughs)", "[music]" or "*sighs*".
// "(laughs) yes" is not a label, as its last character is no bracket; what stands between the two
// ends is not examined.
bool is_sound_label(std::string_view text) {
  text = unicode::trim_white_space(text);
  if (text.empty()) return false;
  switch (text.front()) {
    case '(':
      return text.back() == ')';
    case '[':
      return text.back() == ']';
    case '*':
      // A lone "*" is its own first and last character, so the length is tested too. The brackets
      // need no such test, since their opening and closing marks differ.
      return text.size() >= 2 && text.back() == '*';
    default:
      return false;
  }
}

// Each segment with text becomes one item, so the wording per item depends on how finely
// transcription_params has the library split its segments.
std::vector<project::TranscriptItem> transcript_items(const std::vector<WhisperSegment>& segments) {
  std::vector<project::TranscriptItem> items;
  for (const auto& segment : segments) {
    if (!segment.text) continue;
    const auto text = unicode::trim_white_space(*segment.text);
    // The marker for silence is dropped here; with its brackets it would otherwise be kept as a
    // sound label.
    if (text.empty() || text == "[BLANK_AUDIO]") continue;
    project::TranscriptItem item;
    // Counts the items kept, not the segments read: when the second of three segments is blank,
    // the other two get 0 and 1.
    item.index = static_cast<std::uint32_t>(items.size());
    // The library counts in steps of 10 ms, so t0 = 150 becomes 1500 ms. An end that lies before
    // its start is raised to the start, so no item has a negative length.
    item.start_ms = static_cast<double>(segment.t0) * 10.0;
    item.end_ms = std::max(item.start_ms, static_cast<double>(segment.t1) * 10.0);
    item.text = std::string(text);
    if (is_sound_label(text)) item.type = "sound-label";
    items.push_back(std::move(item));
  }
  return items;
}

int whisper_thread_count(unsigned processors) {
  // 0 stands for an unknown number and gives 4; 6 gives 6, and 16 is held at 8.
  return processors == 0 ? 4 : static_cast<int>(std::min(processors, 8u));
}

// No language gives "auto", which has the library detect it. The comparison is exact: "de" passes,
// while "german" and "DE" are refused.
std::expected<std::string, SpeechError> whisper_language(const std::optional<std::string>& language) {
  if (!language) return "auto";
  // The library also takes a language's English name, and gives an unknown
  // code silently the prompt of no language: only its own codes are taken.
  for (int id = 0; id <= whisper_lang_max_id(); ++id)
    if (const char* code = whisper_lang_str(id); code != nullptr && *language == code) return *language;
  return std::unexpected(
      SpeechError{fmt::format("the language {:?} is not a language code: give one such as \"en\" or \"de\", "
                              "or leave the language empty to detect it",
                              *language)});
}

// The result holds raw pointers into language and options.prompt, so both must stay alive and
// unchanged until the last run that uses it.
whisper_full_params transcription_params(const TranscribeOptions& options, const std::string& language,
                                         unsigned processors) {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.n_threads = whisper_thread_count(processors);
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  // These three settings depend on each other: segments are split by length only when token times
  // are on, a length of 1 splits them as finely as possible, and split_on_word keeps the cuts
  // between words. The segments thus come out about one word long.
  params.token_timestamps = true;
  params.max_len = 1;
  params.split_on_word = true;
  params.language = language.c_str();
  // A prompt of white space alone is left out; any other is passed as it stands, untrimmed.
  if (options.prompt && !unicode::trim_white_space(*options.prompt).empty())
    params.initial_prompt = options.prompt->c_str();
  return params;
}

// Decodes to one channel at the model's rate, so a minute of sound becomes 960000 samples. The
// kind of source decides which origin the decoder is told.
std::expected<media::PcmAudio, SpeechError> whisper_input(const TranscriptionSource& source,
                                                          const Progress& progress) {
  const auto path = source_path(source);
  const bool recorded = std::holds_alternative<TranscriptionSource::MicrophoneSession>(source.value);
  auto pcm = media::extract_pcm(path, recorded ? media::Origin::Recording : media::Origin::Imported,
                                kWhisperRate, 1, std::nullopt, progress);
  if (!pcm) return std::unexpected(SpeechError{"decoding " + path.native(), {pcm.error().to_string()}});
  return std::move(*pcm);
}

// Lists the microphone's sessions first, in their order, then the voice-over files sorted by name.
// The progress messages count their parts in this order.
std::expected<std::vector<TranscriptionSource>, SpeechError> transcription_sources(
    const std::filesystem::path& project_folder) {
  auto package = project::load_project_folder(project_folder);
  if (!package) return std::unexpected(project_error(package.error()));
  std::vector<TranscriptionSource> sources;
  bool has_microphone = false;
  if (package->recording_metadata) {
    const auto& recorders = package->recording_metadata->recorders;
    // Only the first recorder of this type is used.
    auto mic = std::ranges::find_if(recorders, [](const auto& r) { return r.type == "microphone"; });
    if (mic != recorders.end()) {
      has_microphone = true;
      const auto folder = project::recording_dir(*package);
      for (std::size_t i = 0; i < mic->sessions.size(); ++i) {
        // A session without media is left out, yet the others keep their own index: with media for
        // sessions 0 and 2, the list holds 0 and 2. The index later ties the transcript to its
        // session.
        auto media = project::find_recording_media(mic->sessions[i], folder);
        if (!media) return std::unexpected(project_error(media.error()));
        if (*media)
          sources.push_back({TranscriptionSource::MicrophoneSession{static_cast<std::uint32_t>(i), **media}});
      }
    }
  }
  std::vector<std::string> names;
  bool has_narration = false;
  for (const auto& scene : package->project.scenes) {
    for (const auto& take : scene.voice_overs) {
      // Such a take is not transcribed, but it is remembered, because it decides below whether an
      // empty list is an error.
      if (take.kokoro_voice()) {
        has_narration = true;
        continue;
      }
      if (!take.file_name.empty()) names.push_back(take.file_name);
    }
  }
  // unique removes only neighbouring duplicates, so the names are sorted first. A file used in
  // several scenes is transcribed once.
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (auto& name : names) {
    if (!plain_component(name)) continue;
    auto path = project_folder / "voiceovers" / name;
    if (regular_file_no_link(path))
      sources.push_back({TranscriptionSource::VoiceOverFile{name, std::move(path)}});
  }
  // A microphone whose media are all gone is an error, and so is a project with neither microphone
  // nor narration. Narration without a microphone gives an empty list and success.
  if (sources.empty()) {
    if (has_microphone) return std::unexpected(SpeechError{"the microphone recording is missing"});
    if (!has_narration)
      return std::unexpected(
          SpeechError{"nothing to transcribe: no microphone was recorded and there are no voice-overs"});
  }
  return sources;
}

// The cheap checks come first, so a wrong language or a project without sources ends the job
// before a model is downloaded or loaded.
std::expected<std::vector<WrittenTranscript>, SpeechError> transcribe_project(const TranscriptionJob& job,
                                                                              const Progress& progress,
                                                                              SharedSender& sender) {
  const auto language = whisper_language(job.options.language);
  if (!language) return std::unexpected(language.error());
  auto sources = transcription_sources(job.project_folder);
  if (!sources) return std::unexpected(sources.error());
  std::vector<WrittenTranscript> written;
  // This is a success, so the job finishes with a count of 0 words.
  if (sources->empty()) return written;
  auto context = ready_model(job, progress, sender);
  if (!context) return std::unexpected(context.error());

  const whisper_full_params params = transcription_params(job.options, *language, usable_cpus());
  project::Generator generator;
  generator.type = "whisper";
  generator.model = std::string(whisper_size_word(job.model));
  generator.language = job.options.language;
  generator.prompt = job.options.prompt;

  const std::uint64_t parts = sources->size();
  for (std::uint64_t part = 0; part < parts; ++part) {
    const auto& source = (*sources)[part];
    send_transcribe_msg(sender, TranscriptionMsg{TranscriptionMsg::Transcribing{part, parts, 0}});
    auto pcm = whisper_input(source, progress);
    // Tested before the decoder's error, since a cancelled decode may fail as well and should be
    // reported as a cancel.
    if (progress.cancelled()) return std::unexpected(cancelled_error());
    if (!pcm) return std::unexpected(pcm.error());
    Callbacks callbacks{&sender, &progress, part, parts};
    auto items = run_model(*context, pcm->samples(), params, callbacks);
    if (!items) return std::unexpected(items.error());
    if (progress.cancelled()) return std::unexpected(cancelled_error());
    // Taken now because the items are moved into the transcript below.
    const std::uint64_t count = items->size();
    // Only the branch for the source's own kind runs, so the items are moved from once. A session
    // is identified by its index, a voice-over by its file name.
    auto transcript = std::visit(
        [&](const auto& s) {
          if constexpr (std::is_same_v<std::decay_t<decltype(s)>, TranscriptionSource::MicrophoneSession>)
            return project::transcript_for_microphone_session(s.index, generator, std::move(*items));
          else
            return project::transcript_for_voice_over(s.file_name, generator, std::move(*items));
        },
        source.value);
    auto stored = project::write_transcript_file(job.project_folder, transcript);
    if (!stored) return std::unexpected(project_error(stored.error()));
    written.push_back({std::move(*stored), count});
  }
  return written;
}

// Preparing is sent first and a single Finished last, carrying either the count or the error's
// text, so a receiver learns from Finished alone that the job has ended.
void transcription_thread(const TranscriptionJob& job, const Progress& progress,
                          Sender<TranscriptionMsg> tx) {
  SharedSender sender{{}, std::move(tx)};
  send_transcribe_msg(sender, TranscriptionMsg{TranscriptionMsg::Preparing{}});
  auto written = transcribe_project(job, progress, sender);
  TranscriptionMsg::Finished done;
  if (written) {
    // Adds up the transcripts' items, so a sound label counts like a word.
    std::uint64_t words = 0;
    for (const auto& w : *written) words += w.items;
    done.words = words;
  } else {
    done.words = std::unexpected(written.error().with_causes());
  }
  send_transcribe_msg(sender, TranscriptionMsg{std::move(done)});
}

// Does the whole job on the calling thread and returns after Finished has been sent. It passes no
// prompt.
void OnDeviceSpeech::transcription_job(std::filesystem::path project_folder, WhisperModel model,
                                       std::optional<std::string> language, const Progress& progress,
                                       Sender<TranscriptionMsg> tx) {
  TranscriptionJob job;
  job.project_folder = std::move(project_folder);
  job.model = model;
  job.options = {std::move(language), std::nullopt};
  // A whisper_file function in the settings describes the file completely, path included.
  // Otherwise the standard description is used with its path moved into the settings' models
  // folder; without such a folder the path stays empty and ready_model reports
  // no_models_folder_error.
  if (settings_.whisper_file) {
    job.model_file = settings_.whisper_file(model);
  } else {
    job.model_file = whisper_model_file(model, settings_.hosts);
    const auto folder = settings_.models_folder();
    job.model_file.path = folder ? std::optional(*folder / whisper_model_file_name(model)) : std::nullopt;
  }
  // Only borrowed: the job below ends before this method returns, so the client outlives its use.
  job.client = &client_;
  transcription_thread(job, progress, std::move(tx));
}

}  // namespace cw::speech
