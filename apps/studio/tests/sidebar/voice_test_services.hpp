// In-test implementations of the speech and voice services the voice
// panels reach: a catalogue of cloud and own voices the test sets, and
// speech jobs that answer with what the test queued.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/project/project.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/speech/speech_services.hpp"
#include "cw/testing/records.hpp"

namespace cw::studio::testing {

using cw::testing::voice_over_take;

// Answers the voice panels' calls from public fields that a test sets, and records what was asked
// so the test can read it back. TestCatalog returns its results directly, while TestSpeech does
// its jobs on the calling thread and reports through the Sender it was handed. Set the answers
// before the panel makes its call, because they are read at that moment. A transcription with no
// answer set returns only once its Progress is cancelled, so such a test has to cancel it.
inline services::CloudVoice cloud(std::string id, std::string name, std::optional<std::string> lang,
                                  bool female) {
  // Built before `name` is moved into the result below; "Ava" gives "Ava described".
  std::string description = name + " described";
  return {std::move(id), std::move(name), std::move(description), std::move(lang), female};
}

class TestCatalog final : public services::VoiceCatalog {
 public:
  // Two English, two Spanish and one German voice, and two with no language, so both a language
  // filter and the nullopt case have something to find.
  std::vector<services::CloudVoice> voices = {
      cloud("el_en_1", "Ava", "en", true),
      cloud("el_en_2", "Max", "en", false),
      cloud("el_es_1", "Lucia", "es", true),
      cloud("el_es_2", "Pablo", "es", false),
      cloud("el_de_1", "Jonas", "de", false),
      cloud("el_eric", "Eric", std::nullopt, false),
      cloud("el_sarah", "Sarah", std::nullopt, true),
  };
  std::vector<services::OwnVoice> own;
  // Found by id through find_cloud_voice, but not part of the cloud_voices list.
  std::optional<services::CloudVoice> mine;
  // While set, delete_own_voice returns this text and leaves `own` as it was.
  std::optional<std::string> delete_failure;
  std::vector<std::string> deleted, renamed, made;
  bool studio_enabled = false;
  std::optional<services::StudioVoice> studio;

  std::vector<services::CloudVoice> cloud_voices() const override { return voices; }
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view id) const override {
    for (const auto& v : voices)
      if (v.id == id) return v;
    // Searched last, so an entry of `voices` with the same id wins.
    if (mine && mine->id == id) return mine;
    return std::nullopt;
  }
  std::optional<services::CloudVoice> my_cloud_voice() const override { return mine; }
  std::expected<services::SpokenNarration, std::string> speak_narration(
      const std::filesystem::path&, const std::string&, const std::string&, double,
      const std::optional<std::string>&) override {
    return std::unexpected(std::string("no"));
  }
  void enhance_voice_over(Sender<services::EnhanceMsg>, std::filesystem::path, std::string, std::string,
                          std::optional<std::string>, const Progress&) override {}
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string& id) override {
    // Noted before the failure check, so a refused delete is recorded too.
    deleted.push_back(id);
    if (delete_failure) return delete_failure;
    // An unknown id removes nothing and still counts as success, which is the empty optional.
    std::erase_if(own, [&](const services::OwnVoice& v) { return v.id == id; });
    return std::nullopt;
  }
  std::vector<services::OwnVoice> list_own_voices() const override { return own; }
  bool studio_voices_enabled() const override { return studio_enabled; }
  std::optional<services::StudioVoice> load_studio_voice() const override { return studio; }
  std::expected<services::StudioVoice, std::string> make_studio_voice(const std::string& source) override {
    made.push_back(source);
    // Fails on every call after noting the source; `studio` stays what the test set.
    return std::unexpected(std::string("the service is asleep"));
  }
  std::optional<std::string> rename_own_voice(const std::string& id, const std::string& name) override {
    // Only the request is kept, as "id=name"; `own` still lists the old name.
    renamed.push_back(id + "=" + name);
    return std::nullopt;
  }
};

}  // namespace cw::studio::testing

namespace cw::studio::testing {

// Speech jobs that note what they were asked and end at once: a reading
// with no results, a preview with a short clip, the model download with
// ModelReady, the own voice with `voice_answer`, the transcription with
// `transcript_answer`.
class TestSpeech final : public speech::SpeechServices {
 public:
  // Held by the jobs while they write `read`, `previews`, `downloads` and `transcribed_languages`;
  // a test that reads these while a job may be running should hold it too.
  std::mutex m;
  std::vector<speech::NarrationRequest> read;
  std::vector<std::string> previews;
  int downloads = 0;
  std::optional<std::string> remove_failure;
  int removes = 0;
  // Changed by the test alone: neither the download job nor remove_kokoro_model touches it.
  bool installed = false;
  speech::VoiceJobMsg::Finished voice_answer{true, "my_voice:new"};
  std::optional<speech::TranscriptionMsg::Finished> transcript_answer;
  std::vector<std::optional<std::string>> transcribed_languages;

  void narration_worker(Sender<speech::NarrationMsg> tx, std::vector<speech::NarrationRequest> requests,
                        std::filesystem::path, const Progress&) override {
    {
      // The block ends before the send, so whoever reacts to the message can take `m` at once.
      std::lock_guard lock(m);
      // Requests of several runs form one flat list, in the order of the calls.
      read.insert(read.end(), requests.begin(), requests.end());
    }
    (void)tx.send({speech::NarrationMsg::Done{}});
  }
  void my_voice_job(speech::MyVoiceJobInput, Sender<speech::VoiceJobMsg> tx, const Progress&) override {
    (void)tx.send({voice_answer});
  }
  std::optional<std::string> remove_kokoro_model() override {
    // Counted even when a failure is returned.
    ++removes;
    return remove_failure;
  }
  std::uint64_t kokoro_download_size() const override { return 337'000'000; }
  bool kokoro_model_installed() const override { return installed; }
  void voice_preview_job(std::string voice, std::optional<std::string>, double,
                         Sender<speech::NarrationMsg> tx, const Progress&) override {
    {
      // The job then answers with Failed, so the panel gets an error text and no audio.
      std::lock_guard lock(m);
      previews.push_back(voice);
    }
    (void)tx.send({speech::NarrationMsg::Failed{"no sound here"}});
  }
  void kokoro_download_job(Sender<speech::NarrationMsg> tx, const Progress&) override {
    {
      std::lock_guard lock(m);
      ++downloads;
    }
    (void)tx.send({speech::NarrationMsg::ModelReady{}});
  }
  void transcription_job(std::filesystem::path, speech::WhisperModel, std::optional<std::string> language,
                         const Progress& progress, Sender<speech::TranscriptionMsg> tx) override {
    {
      std::lock_guard lock(m);
      // Stored before Preparing is sent, so a test that has seen that message finds the language
      // here; nullopt means the caller named none.
      transcribed_languages.push_back(language);
    }
    (void)tx.send({speech::TranscriptionMsg::Preparing{}});
    // With an answer the messages are Preparing, then Finished; without one, Finished comes after
    // the cancel and carries the error "cancelled".
    if (transcript_answer) {
      (void)tx.send({*transcript_answer});
      return;
    }
    // Runs until cancelled.
    while (!progress.cancelled()) std::this_thread::yield();
    (void)tx.send({speech::TranscriptionMsg::Finished{std::unexpected(std::string("cancelled"))}});
  }
};

}  // namespace cw::studio::testing
