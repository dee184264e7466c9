/*
 * Builds an allow-list from command keys to window labels and answers calls against it.
 * program_grants() expands the default commands of the areas into keys through command_key() and
 * records them label by label with grant(). decide() looks up that same key text, so a caller must
 * spell its key in the form command_key() gives or be refused. Nothing here locks, so granting has
 * to be over before decide() runs on several threads.
 */
#include "web/permissions.h"

#include <array>
#include <utility>
#include <vector>

namespace quorbel::web {

namespace {

struct AreaDefaults {
  std::string_view area;
  std::vector<std::string_view> commands;
};

// The default set of each area, as the framework ships it. Of the window area only
// queries and the maximise toggle are here: nothing that shows, hides, closes, resizes,
// focuses or moves a window.
const std::array<AreaDefaults, 14>& area_defaults() {
  // Built on the first call and shared from then on; the language makes that first initialisation
  // thread-safe. The array size is fixed in the return type too: a further area does not compile
  // until both numbers are raised.
  static const std::array<AreaDefaults, 14> kAreas{{
      {"app",
       {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows", "framework_version"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "activity_name",
                  "scene_identifier",   "internal_toggle_maximize"}},
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"dialog", {"message", "save", "open"}},
      {"process", {"exit", "restart"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  }};
  return kAreas;
}

}  // namespace

std::string command_key(std::string_view area, std::string_view command) {
  std::string key = "plugin:";
  key += area;
  key += '|';
  key += command;
  return key;
}

std::string acl_refusal(std::string_view key) {
  std::string text = "Command ";
  text += key;
  text += " not allowed by ACL";
  return text;
}

PermissionTable PermissionTable::program_grants() {
  PermissionTable table;
  for (const char* label : {"history", "indicator", "main", "settings"}) {
    for (const auto& area : area_defaults()) {
      // Command names repeat between areas, so the area must be part of the key:
      // "plugin:dialog|open" and "plugin:shell|open" are separate grants.
      for (std::string_view command : area.commands)
        table.grant(command_key(area.area, command), label);
    }
  }
  // Each page says when its listeners are in place (events sent as it opens wait for it).
  for (const char* label : {"history", "indicator", "main", "settings"})
    table.grant(command_key("event", "ready"), label);
  // The indicator moves itself while it is dragged.
  table.grant(command_key("window", "set_position"), "indicator");
  return table;
}

// The first grant of a key creates its empty set, and a set ignores a label it already holds, so
// repeating a grant changes nothing.
void PermissionTable::grant(const std::string& key, const std::string& label) {
  grants_[key].insert(label);
}

Status PermissionTable::decide(std::string_view key, bool own_origin,
                               std::string_view label) const {
  auto it = grants_.find(key);
  // The test for a missing key must stay first, because the last one dereferences the iterator.
  // The set has no transparent comparison, unlike the map, hence the std::string made from the
  // label.
  if (it == grants_.end() || !own_origin ||
      it->second.find(std::string(label)) == it->second.end()) {
    return error(acl_refusal(key));
  }
  return ok_status();
}

}  // namespace quorbel::web
