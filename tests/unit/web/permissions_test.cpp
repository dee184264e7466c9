/*
 * Checks the program's permission table from two sides. One test asks for decisions on a command
 * key, a page origin and a window label, and compares the refusal text. The other walks the raw
 * grants and counts them per label and area, so that a grant added or lost shows up even if no
 * decision case names it.
 */
#include "web/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quorbel::web {
namespace {

// A grant needs both the program's own origin and a label listed for the key: set_position passes
// for the indicator, but fails for history and for a foreign page calling itself indicator.
TEST(Permissions, GrantsPerWindowLabel) {
  struct Case {
    std::string key;
    std::string label;
    bool own_origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:window|set_position", "indicator", true, true},
      {"plugin:window|set_position", "history", true, false},
      {"plugin:window|set_position", "main", true, false},
      {"plugin:window|outer_position", "indicator", true, true},
      {"plugin:window|outer_position", "history", true, true},
      {"plugin:window|scale_factor", "history", true, true},
      {"plugin:window|set_size", "history", true, false},
      {"plugin:window|set_size", "indicator", true, false},
      {"plugin:window|close", "indicator", true, false},
      {"plugin:window|hide", "history", true, false},
      {"plugin:window|internal_toggle_maximize", "history", true, true},
      {"plugin:event|listen", "indicator", true, true},
      {"plugin:dialog|open", "history", true, true},
      {"plugin:updater|download_and_install", "history", true, true},
      {"plugin:process|restart", "history", true, true},
      {"plugin:resources|close", "settings", true, true},
      {"plugin:fs|read_file", "history", true, false},  // an area without grants
      {"plugin:clipboard|write_text", "indicator", true, false},
      {"plugin:event|listen", "unknown-window", true, false},  // labels match exactly
      {"plugin:event|listen", "History", true, false},
      {"plugin:event|listen", "history", false, false},  // a foreign page
      {"plugin:window|set_position", "indicator", false, false},
  };
  const auto table = PermissionTable::program_grants();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " from " + c.label + (c.own_origin ? "" : " (foreign)"));
    Status s = table.decide(c.key, c.own_origin, c.label);
    EXPECT_EQ(s.ok(), c.allowed);
    if (!c.allowed) {
      // The text is the same whether the label, the area or the origin caused the refusal.
      EXPECT_EQ(s.error_text(), "Command " + c.key + " not allowed by ACL");
    }
  }
}

TEST(Permissions, EachLabelHoldsTheDefaultSetsOfItsAreas) {
  const auto table = PermissionTable::program_grants();
  // Label, then area, then the number of keys granted there.
  std::map<std::string, std::map<std::string, int>> per_label_area;
  for (const auto& [key, labels] : table.grants()) {
    const auto bar = key.find('|');
    // Both checks come before the substr below, which relies on this shape. In
    // "plugin:window|hide" the bar is at 13, so substr(7, 6) gives "window".
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    ASSERT_NE(bar, std::string::npos) << key;
    for (const auto& label : labels) per_label_area[label][key.substr(7, bar - 7)]++;
  }
  // These add up to 106: the framework's 105 and event|ready.
  const std::map<std::string, int> expected{
      {"app", 8},       {"event", 5},   {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12},   {"webview", 4}, {"window", 28}, {"autostart", 3},
      {"dialog", 3},    {"process", 2}, {"shell", 1},   {"updater", 4}};
  for (const char* label : {"history", "main", "settings"}) {
    SCOPED_TRACE(label);
    // A label without grants would come out of operator[] as an empty map and fail here.
    EXPECT_EQ(per_label_area[label], expected);
  }
  auto indicator = expected;
  indicator["window"] = 29;
  EXPECT_EQ(per_label_area["indicator"], indicator);
  // The lookups above can have added no names beyond these four, so a larger size means an
  // unexpected label holds grants.
  EXPECT_EQ(per_label_area.size(), 4u);
  // The framework's 105 and event|ready for all four, set_position for the indicator.
  EXPECT_EQ(table.grants().size(), 107u);
  EXPECT_EQ(table.grants().at("plugin:event|ready"),
            (std::set<std::string>{"history", "indicator", "main", "settings"}));
}

}  // namespace
}  // namespace quorbel::web
