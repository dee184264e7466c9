// The MIME type sent with an audio file chosen by the user, from its extension.
//
// Thread-safe: a pure function.
#pragma once

#include <string_view>

namespace quorbel::transcribe {

// The extension is what follows the last "." of `name` (all of `name` when it has none),
// compared in ASCII lower case: "audio/mpeg" for mp3, mpga and mpeg; "audio/mp4" for m4a
// and mp4; "audio/wav", "audio/ogg" (ogg, oga), "audio/webm", "audio/opus", "audio/flac";
// anything else "application/octet-stream".
std::string_view mime_for_extension(std::string_view name);

}  // namespace quorbel::transcribe
