// The one download of every speech and voice model file: the body streams
// into a partial file beside the destination, is hashed on the way, and the
// file is moved into place only when its length and digest are right. Each
// source is tried in turn; when all fail, the error names every source with
// its reason, in order.
//
// Threads: runs on the calling job's thread and blocks it; the job's stop
// (its Progress) ends a transfer under way.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cw/core/progress.hpp"
#include "cw/net/http.hpp"
#include "cw/speech/error.hpp"

namespace cw::speech {

// "cancelled": the user stopped the job.
SpeechError cancelled_error();

// The destination with its extension replaced by "part" (ggml-base.bin ->
// ggml-base.part, x.onnx_data -> x.part); a name without "." gets ".part".
std::filesystem::path partial_path(const std::filesystem::path& destination);

// Fetches the file at `destination` (its folder exists) from the first of
// `sources` that yields `size` bytes at most and the SHA-256 `sha256` (hex,
// any case). A source that sends more than `size` bytes fails at once, so a
// reply without "Content-Length" cannot fill the disk. Reports, at most once
// per MiB and once at the end of a body, the bytes received from the
// current source and the length it announced (0: none). The partial file is
// never reached through a link; a verified file is flushed to the disk
// before its rename, and the folder synced after it.
std::expected<void, SpeechError> download_model_file(const std::filesystem::path& destination,
                                                     std::span<const std::string> sources,
                                                     std::string_view sha256, std::uint64_t size,
                                                     const net::Client& client, const Progress& job);

}  // namespace cw::speech
