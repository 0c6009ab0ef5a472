/*
 * Describes the JSON shape of a transcript file through four static record tables. TranscriptFile
 * is the outermost and holds a Location, a Generator and the list of items, so reading one goes
 * down through the other tables. The quoted names are the keys in stored files; renaming one
 * changes the format, while renaming a member does not.
 */
#include "cw/project/transcript.hpp"

#include "cw/core/records.hpp"

namespace cw::project {

// `type` tells which of the other two fields counts: the builders in transcript_files.cpp set
// `sessionIndex` for a microphone session and `fileName` for a voice-over.
const json::Record<Location>& Location::record() {
  static const json::Record<Location> r{"Location",
                                        {
                                            json::field("type", &Location::type),
                                            json::field("sessionIndex", &Location::session_index),
                                            json::field("fileName", &Location::file_name),
                                        },
                                        {.extras = &Location::extras}};
  return r;
}

const json::Record<Generator>& Generator::record() {
  static const json::Record<Generator> r{"Generator",
                                         {
                                             json::field("type", &Generator::type),
                                             json::field("model", &Generator::model),
                                             json::field("language", &Generator::language),
                                             json::field("prompt", &Generator::prompt),
                                         },
                                         {.extras = &Generator::extras}};
  return r;
}

// The table only maps the fields; nothing here checks that `endMs` lies after `startMs` or that
// the indexes follow one another.
const json::Record<TranscriptItem>& TranscriptItem::record() {
  static const json::Record<TranscriptItem> r{"TranscriptItem",
                                              {
                                                  json::field("index", &TranscriptItem::index),
                                                  json::field("startMs", &TranscriptItem::start_ms),
                                                  json::field("endMs", &TranscriptItem::end_ms),
                                                  json::field("text", &TranscriptItem::text),
                                                  json::field("type", &TranscriptItem::type),
                                              },
                                              {.extras = &TranscriptItem::extras}};
  return r;
}

// The key `generatedAt` is also looked up by name in write_transcript_file, which marks it as a
// date in the envelope's meta, so the two spellings must stay the same.
const json::Record<TranscriptFile>& TranscriptFile::record() {
  static const json::Record<TranscriptFile> r{"TranscriptFile",
                                              {
                                                  json::field("location", &TranscriptFile::location),
                                                  json::field("generatedAt", &TranscriptFile::generated_at),
                                                  json::field("generator", &TranscriptFile::generator),
                                                  json::field("transcript", &TranscriptFile::transcript),
                                              },
                                              {.extras = &TranscriptFile::extras}};
  return r;
}

// `value` is the function's own copy, so whatever the reader does to it stays unseen by a caller
// who passed a copy.
json::Result<TranscriptFile> TranscriptFile::deserialize(json::Value value) {
  return record().read(value);
}

}  // namespace cw::project
