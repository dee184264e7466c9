/*
 * Reads the dictation flag from a command line and, in the running copy, acts on later launches.
 * The same parser serves both sides: run() checks its own arguments before handing them over, and
 * on_second_launch parses the received ones again. A parsed action becomes a dictation event for
 * the orchestrator.
 */
#include "app/remote_dictation.h"

#include "commands/dictation_deps.h"
#include "orchestrator/orchestrator_loop.h"
#include "support/log.h"
#include "windows/windows.h"

namespace quorbel::app {

namespace {

constexpr const char* kBadValue = "--dictate takes one of toggle, press, release";

const char* action_name(hotkey::HotkeyPress press) {
  switch (press) {
    case hotkey::HotkeyPress::PushToTalkDown: return "press";
    case hotkey::HotkeyPress::PushToTalkUp: return "release";
    case hotkey::HotkeyPress::ToggleDown: return "toggle";
  }
  return "";
}

}  // namespace

Result<std::optional<hotkey::HotkeyPress>> remote_dictation_of(
    const std::vector<std::string>& argv) {
  // Starts past the program's name, and the first flag decides: "--dictate press --dictate toggle"
  // gives PushToTalkDown.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] != kDictateFlag) continue;
    if (i + 1 >= argv.size()) return error(kBadValue);
    const std::string& value = argv[i + 1];
    if (value == "toggle") return std::optional(hotkey::HotkeyPress::ToggleDown);
    if (value == "press") return std::optional(hotkey::HotkeyPress::PushToTalkDown);
    if (value == "release") return std::optional(hotkey::HotkeyPress::PushToTalkUp);
    return error(kBadValue);
  }
  return std::optional<hotkey::HotkeyPress>();
}

void on_second_launch(const AppHandle& app, const platform::Launch& launch) {
  auto remote = remote_dictation_of(launch.argv);
  if (!remote) {
    log::warn("merlisk::hotkey", "remote dictation refused", {{"e", remote.error_text()}});
    return;
  }
  // The Result holds an optional: the check above ruled out an error, this one a missing flag, and
  // only after both may **remote be read.
  if (!*remote) {
    windows::on_second_instance(app, launch);
    return;
  }
  const auto event = orchestrator::dictation_event_for(**remote);
  if (!commands::send_dictation_event(app, event)) {
    log::warn("merlisk::hotkey", "remote dictation dropped: dictation is not running");
    return;
  }
  log::info("merlisk::hotkey", "remote dictation", {{"action", action_name(**remote)}});
}

}  // namespace quorbel::app
