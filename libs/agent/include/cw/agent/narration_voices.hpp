// Which voice, language and speed the assistant's narration reads with. The
// model may change the voice only when the user's words ask for one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cw/agent/tool_args.hpp"
#include "cw/agent/tool_context.hpp"
#include "cw/core/json.hpp"
#include "cw/project/scene.hpp"

namespace cw::agent {

// A voice of the asset catalogue: its id and its name.
struct CatalogueVoice {
  std::string voice;
  std::string name;
  friend bool operator==(const CatalogueVoice&, const CatalogueVoice&) = default;
};

// The entries under `key` ("myVoices", "cloudVoices") holding a text `voice`
// and `name`, in order; others are skipped.
std::vector<CatalogueVoice> catalogue_voices(const json::Value& catalogue, std::string_view key);
// One of the built-in ids, "my_voice:<folder>", or a cloud entry's id (exactly).
bool is_known_voice(const std::vector<CatalogueVoice>& cloud, std::string_view id);
// The input's trimmed `voice` when the request may change the voice.
std::optional<std::string> requested_voice(const ToolContext& context, const json::Value& catalogue,
                                           const json::Value& input);
// The voice id for `asked` (an id or a name), else the project's voice,
// else "am_fenrir".
ArgResult<std::string> resolve_voice(const ToolContext& context, const json::Value& catalogue,
                                     std::optional<std::string_view> asked);
// The reading's language code; none for English.
ArgResult<std::optional<std::string>> narration_language(const ToolContext& context,
                                                         const json::Value& catalogue,
                                                         const json::Value& input, std::string_view voice);
// `speed`, or the project's speed kept to 0.7..1.3; 0.5..2 either way.
ArgResult<double> narration_speed(const ToolContext& context, const json::Value& input);
// A take read aloud, as the narration panel places one.
project::VoiceOver new_narration_take(double source_start_ms, double length_ms, std::string file_name,
                                      std::string text, std::string voice);

}  // namespace cw::agent
