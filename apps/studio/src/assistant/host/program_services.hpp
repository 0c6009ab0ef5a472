// The program's own voice, photo and music services, each made once per
// process over the backend this build names and the user's data folder
// (<data home>/Clipwright): the editor's services record and `cw mcp` lend
// the same ones to the tool host, so both read the same settings, library
// and favourites.
//
// Threads: any; each is made at its first call.
#pragma once

#include "assistant/host/services_host.hpp"
#include "assistant/host/voice_job_services.hpp"

namespace cw::studio {

// The on-device speech side and the voice catalogue over it.
const VoiceSides& program_voice_sides();
// The voice catalogue, stock photos and music of this build.
HostServices program_host_services();

}  // namespace cw::studio
