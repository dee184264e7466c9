// The achievements the user has already been shown: a list of ids the main window keeps
// in achievements.json (a compact JSON array of strings, in the page's order) so that
// each unlocking is announced once. The back end neither checks nor interprets the ids.
//
// Threads: the commands run on the pool, in their page's order; a save holds the file's lock.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace quorbel::history {

// achievements.json beside settings.json (the bare name when the path has no folder).
std::filesystem::path achievements_path(const std::filesystem::path& settings_path);

// The ids in file order; an empty list when there is no file; the read or parse error's
// text when the file exists but is not an array of strings.
Result<std::vector<std::string>> cmd_get_seen_achievements(
    const std::filesystem::path& settings_path);

// Replaces the file with `ids`, repetitions kept. A file that does not read as an array
// of strings is moved aside ("achievements.json.corrupt-<unix_ms>") first, never
// overwritten; when that fails nothing is written. Errors carry the system's text.
Status cmd_save_seen_achievements(const std::filesystem::path& settings_path,
                                  const std::vector<std::string>& ids);

}  // namespace quorbel::history
