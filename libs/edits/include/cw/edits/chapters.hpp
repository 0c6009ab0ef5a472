// The first scene's chapters: adding one titled from the words said where
// it starts, removing, renaming. A stored list that does not read is kept
// as it is: the command refuses and its status says why.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "cw/edits/document.hpp"
#include "cw/engine/captions.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::edits {

// Up to five words starting from 200 ms before `source_ms` to 8 s after it,
// joined by spaces, trailing punctuation removed and an ASCII first letter
// upper-cased; "Chapter {number}" when no word is there.
std::string default_chapter_title(std::span<const engine::CaptionLine> lines, double source_ms,
                                  std::size_t number);

// A chapter at timeline time `time_ms` of `segments` (kept before the end; a
// time that is not a number is the start), anchored to the recording or the
// title card there and titled from `captions`: one step, `added` its id.
Result add_chapter(Document& doc, std::span<const engine::ClipSegment> segments,
                   std::span<const engine::CaptionLine> captions, double time_ms);

// Every chapter with the id goes; one step even when none has it.
Result remove_chapter(Document& doc, std::string_view id);

// The chapter's title as typed, written without a step (a spell of typing
// is one Gesture); false when it is gone or the list does not read.
bool retitle_chapter_live(Document& doc, std::string_view id, std::string title);

}  // namespace cw::edits
