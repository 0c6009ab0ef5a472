// Standard padded base64 (RFC 4648), for bytes sent inside JSON and links.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace cw {

std::string encode_base64(std::string_view bytes);

}  // namespace cw
