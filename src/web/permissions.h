// Which of the framework's own commands ("plugin:{area}|{command}") each window may
// call. The program's own commands ("cmd_*") are open to every page and never pass
// through here. Built once with the manifest; read-only afterwards.
//
// Deciding a call: no grant for the key, a caller that is not one of the program's own
// pages, or a window label the grant does not name: refused with
// "Command {key} not allowed by ACL". There is no deny list.
//
// Threads: read-only after construction; decide() may run concurrently.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quorbel::web {

// "plugin:window|set_position" from ("window", "set_position").
std::string command_key(std::string_view area, std::string_view command);

class PermissionTable {
 public:
  // The program's grants: the default sets of the areas app, event, image, menu, path,
  // resources, tray, webview, window, autostart, dialog, process, shell and updater for
  // "history", "indicator", "main" and "settings", event|ready (a page's listeners are in
  // place) for the same windows, and window|set_position for "indicator" alone.
  static PermissionTable program_grants();

  void grant(const std::string& key, const std::string& label);

  Status decide(std::string_view key, bool own_origin, std::string_view label) const;

  // key -> the window labels it is granted to.
  const std::map<std::string, std::set<std::string>, std::less<>>& grants() const {
    return grants_;
  }

 private:
  std::map<std::string, std::set<std::string>, std::less<>> grants_;
};

// The refusal text of a command that may not run: "Command {key} not allowed by ACL".
std::string acl_refusal(std::string_view key);

}  // namespace quorbel::web
