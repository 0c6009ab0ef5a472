// The program's voice catalogue: the cloud voices from the hosted backend,
// narration takes read with them, written into the project's voiceovers
// folder with their transcripts.
//
//   auto catalog = std::make_shared<CloudVoiceCatalog>(VoiceCatalogOptions{settings, data_folder});
//   auto take = catalog->speak_narration(project, "Hello", "el_eric", 1.0, "en");
//
// Threads: as VoiceCatalog says; the catalogue itself may be read and
// replaced from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/services/cloud_voices.hpp"
#include "cw/services/settings.hpp"
#include "cw/services/voice_catalog.hpp"

namespace cw::services {

struct VoiceCatalogOptions {
  ServiceSettings settings;
  // The per-user folder (<data home>/Clipwright); none: nothing is kept.
  std::optional<std::filesystem::path> data_folder;
  // The time that names new takes.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
  // The time that spaces the list refreshes.
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
    return std::chrono::steady_clock::now();
  };
  // Reads a text with a voice of this computer (on-device or own) on the
  // speech side; the error names an unknown voice. None: those voices cannot
  // read in this build.
  std::function<std::expected<CloudSpeech, std::string>(const std::string& text, const std::string& voice,
                                                        double speed, const Progress& job)>
      read_on_device{};
};

class CloudVoiceCatalog final : public VoiceCatalog {
 public:
  explicit CloudVoiceCatalog(VoiceCatalogOptions options);
  // Stops the refreshes under way (their transfers too) and joins them.
  ~CloudVoiceCatalog() override;
  CloudVoiceCatalog(const CloudVoiceCatalog&) = delete;
  CloudVoiceCatalog& operator=(const CloudVoiceCatalog&) = delete;

  std::vector<CloudVoice> cloud_voices() const override;
  std::optional<CloudVoice> find_cloud_voice(std::string_view id) const override;
  std::optional<CloudVoice> my_cloud_voice() const override;
  std::expected<SpokenNarration, std::string> speak_narration(
      const std::filesystem::path& project_folder, const std::string& text, const std::string& voice,
      double speed, const std::optional<std::string>& language) override;
  void enhance_voice_over(Sender<EnhanceMsg> tx, std::filesystem::path project_folder,
                          std::string source_file, std::string take_file, std::optional<std::string> voice,
                          const Progress& progress) override;
  std::optional<std::string> delete_studio_voice() override;
  std::optional<std::string> delete_own_voice(const std::string& id) override;
  [[nodiscard]] std::optional<std::string> unavailable_reason() const override;
  void spawn_voice_list_refresh() override;
  std::expected<void, std::string> await_voice_list(const Progress& job) override;

  std::vector<OwnVoice> list_own_voices() const override;
  std::optional<std::string> rename_own_voice(const std::string& id, const std::string& name) override;
  std::optional<StudioVoice> load_studio_voice() const override;
  bool studio_voices_enabled() const override;
  std::expected<StudioVoice, std::string> make_studio_voice(const std::string& own_voice) override;
  std::expected<StudioVoice, std::string> make_studio_voice(const std::string& own_voice,
                                                            const Progress& job);

  // At start: the studio voice of the record at once, then the service's
  // status on a thread of its own (once per catalogue).
  void init_studio_voice();
  // The service no longer has the studio voice: its record, entry and clips go.
  void forget_studio_voice();
  // The own voice's reference recording, mono at 24,000 a second.
  std::expected<std::vector<float>, std::string> own_voice_reference(const std::string& id,
                                                                     const Progress& job = {}) const;

  // Waits for the background calls under way (refreshes, studio-voice
  // status, rename and delete) to end on their own.
  void wait_for_refreshes();
  // At start: the list the backend last sent, then a refresh.
  void load_cached_voice_catalog();
  // The cloud voice's preview clip: from the cache, else read and cached.
  std::expected<CloudSpeech, std::string> read_voice_preview(const std::string& voice, double speed,
                                                             const std::optional<std::string>& language,
                                                             const Progress& job = {});

  // The narration with a stop that also ends the transfer under way.
  std::expected<SpokenNarration, std::string> speak_narration(const std::filesystem::path& project_folder,
                                                              const std::string& text,
                                                              const std::string& voice, double speed,
                                                              const std::optional<std::string>& language,
                                                              const Progress& job) override;
  CloudVoiceList& voice_list() { return voices_; }

 private:
  std::optional<std::string> device() const;
  // Runs `work` on a thread the catalogue stops and joins when it goes.
  void spawn_background(std::function<void(const Progress&)> work);
  std::expected<json::Value, std::string> call_my_voice(json::Object body, std::chrono::seconds limit,
                                                        const Progress& job) const;
  StudioVoiceHooks studio_hooks(const Progress& job);
  // fetch_cloud_voices(), told to the waits of await_voice_list().
  std::expected<void, std::string> fetch_voice_list(const Progress& job);

  VoiceCatalogOptions options_;
  CloudVoiceList voices_;

  struct Refresh {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex refresh_lock_;
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;
  std::vector<Refresh> refreshes_;
  bool studio_started_ = false;
  mutable std::mutex status_lock_;
  bool enabled_ = false;

  // The service's list: whether one came, the fetches under way and the
  // last one's failure.
  std::mutex list_lock_;
  std::condition_variable_any list_changed_;
  bool list_received_ = false;
  int list_fetches_ = 0;
  std::string list_error_;
};

// "narration-<local time as %Y%m%d-%H%M%S-%3f>.wav"
std::string narration_file_name(std::chrono::system_clock::time_point at);

// Writes `bytes` as the new take `file_name` of the project's voiceovers
// folder (made when missing) without replacing anything there: a taken name
// gets " 2", " 3", … before its extension. The name it was written under.
std::expected<std::string, std::string> write_new_voice_over(const std::filesystem::path& project_folder,
                                                             const std::string& file_name,
                                                             std::string_view bytes);

// The catalogue the program gives every editor: this build's settings and
// the per-user folder (<data home>/Clipwright).
std::shared_ptr<CloudVoiceCatalog> program_voice_catalog(std::optional<std::filesystem::path> data_folder);

}  // namespace cw::services
