/*
 * Maps a file name to a MIME type by lower-casing a copy of its extension and scanning a small
 * fixed table.
 */
#include "transcribe/audio_mime.h"

#include <string>

namespace quorbel::transcribe {

std::string_view mime_for_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // Without a dot the whole name is looked up, so a bare "mp3" matches; a trailing dot leaves an
  // empty extension, which matches no row.
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  struct Row {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr Row kTable[] = {
      {"mp3", "audio/mpeg"},  {"mpga", "audio/mpeg"}, {"mpeg", "audio/mpeg"}, {"m4a", "audio/mp4"},
      {"mp4", "audio/mp4"},   {"wav", "audio/wav"},   {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},
      {"webm", "audio/webm"}, {"opus", "audio/opus"}, {"flac", "audio/flac"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return row.mime;
  }
  return "application/octet-stream";
}

}  // namespace quorbel::transcribe
