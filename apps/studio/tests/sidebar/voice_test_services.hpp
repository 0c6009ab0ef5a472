// In-test implementations of the speech and voice services the voice
// panels reach: a catalogue of cloud and own voices the test sets, and
// speech jobs that answer with what the test queued.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cw/services/voice_catalog.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio::testing {

inline services::CloudVoice cloud(std::string id, std::string name, std::optional<std::string> lang,
                                  bool female) {
  return {std::move(id), std::move(name), name + " described", std::move(lang), female};
}

class TestCatalog final : public services::VoiceCatalog {
 public:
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
  std::optional<services::CloudVoice> mine;
  std::optional<std::string> delete_failure;
  std::vector<std::string> deleted, renamed;

  std::vector<services::CloudVoice> cloud_voices() const override { return voices; }
  std::optional<services::CloudVoice> find_cloud_voice(std::string_view id) const override {
    for (const auto& v : voices)
      if (v.id == id) return v;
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
                          std::optional<std::string>, std::shared_ptr<std::atomic<bool>>) override {}
  std::optional<std::string> delete_studio_voice() override { return std::nullopt; }
  std::optional<std::string> delete_own_voice(const std::string& id) override {
    deleted.push_back(id);
    if (delete_failure) return delete_failure;
    std::erase_if(own, [&](const services::OwnVoice& v) { return v.id == id; });
    return std::nullopt;
  }
  std::vector<services::OwnVoice> list_own_voices() const override { return own; }
  std::optional<std::string> rename_own_voice(const std::string& id, const std::string& name) override {
    renamed.push_back(id + "=" + name);
    return std::nullopt;
  }
};

}  // namespace cw::studio::testing
