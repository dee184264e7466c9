// Installing a verified release archive over the program's own install folder (the
// folder above the bin/ that holds the running program). The archive is a tar of that
// folder's layout, with "share/quorbel/release-files" listing every file in it; only a
// folder holding nothing but such a release is replaced, so an install through a package
// manager or into a shared prefix (~/.local, /usr) is never touched.
//
// The new release is unpacked into a staging folder beside the install
// (".<folder>.update-XXXXXX"), then swapped in by renames, so either the old or the new
// install is whole at every moment. The old one is kept beside the new one
// ("<folder>.old") until the new program has started and calls finish_update;
// revert_update puts it back. A staging folder that an install cut short (the program
// killed) leaves behind is removed by the next install or the next start.
//
// Threads: the install runs on one task; finish_update and revert_update run at start-up
// and restart. None of them may run at the same time for the same folder. An install
// holds a lock on the install folder (flock) while it runs, so that another copy of the
// program starting meanwhile leaves its staging folder alone.
//
// Windows (windows/release_install.cpp): the release is the per-user installer that
// scripts/package --windows makes, and the install folder is the folder holding the
// program itself (with the installer's uninstall.exe beside it; no bin/). Windows lets a
// running program's files be renamed but not overwritten, so the install moves the
// program and the libraries of the release beside it (the installer's list
// "release-files" names them) aside ("<name>.old"), writes the installer into the
// folder ("quorbel-update.exe"), runs it silently into the folder and waits for it. An
// installer that fails (exit code 5: a file it could not replace) gets the set-aside
// files put back, and the running copy carries on. finish_update removes the set-aside
// files and the installer file; revert_update puts the set-aside files back (what else the
// installer wrote, the uninstaller and its entry, stays the new release's). The program
// runs as one instance, so no lock is taken.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "support/result.h"

namespace quorbel::release {

// The platform name of this build's release archives in latest.json.
std::string_view release_target();

// The running program's file, as it was when the program started (call once early, before
// any install moves it).
const std::filesystem::path& running_executable();

// The install folder of the running program: the parent of the bin/ folder holding it
// (on Windows the folder holding it, when the installer's uninstaller is there).
Result<std::filesystem::path> running_prefix();

// Replaces the release installed at `prefix` by `archive` (tar, optionally compressed).
// Any failure leaves `prefix` as it was and logs the step that failed. An install that
// replaces the running program's files while it runs calls `before_replacing` once the
// release has passed its checks, before it touches them: on Windows, before the installer
// runs. The Linux install leaves the running program whole until it restarts, so it never
// calls it.
Status install_release(std::string_view archive, const std::filesystem::path& prefix,
                       const std::function<void()>& before_replacing = {});

// The program runs from `prefix`: the install kept from before the update is no longer
// needed, nor the staging folder of an install that was cut short.
void finish_update(const std::filesystem::path& prefix);

// Puts the kept install back in place of the new one; fails when none is kept.
Status revert_update(const std::filesystem::path& prefix);

}  // namespace quorbel::release
