// The program's own per-user folders under the XDG ones.
//
// Each call looks the folders up anew (the environment may change between
// calls in tests); any thread, as long as nobody changes the environment
// meanwhile.
#pragma once

#include <filesystem>
#include <optional>

#include "cw/platform/error.hpp"

namespace cw::platform {

// $XDG_DATA_HOME/Clipwright/Recordings, not created. Without a data folder
// (no absolute HOME and no home in the password database) the system's
// temporary folder holds "clipwright-recordings-<uid>": that one is made
// here with mode 0700 when missing, and refused when it is a link, not a
// folder, someone else's, or open to others, since anyone may create names
// in the temporary folder.
Result<std::filesystem::path> recordings_folder();
// The temporary-folder fallback alone (what recordings_folder() gives
// without a data folder).
Result<std::filesystem::path> temporary_recordings_folder();

// $XDG_CACHE_HOME/Clipwright/my-voice-recordings, not created; none
// without a cache folder.
std::optional<std::filesystem::path> my_voice_folder();

}  // namespace cw::platform
