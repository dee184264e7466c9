/*
 * Pins how an id is read from a query string: the first part named exactly id wins, its value
 * comes back undecoded, and an empty value is distinct from no id at all.
 */
#include "bridge/bridge_routes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorbel::bridge {
namespace {

TEST(QueryId, TakesTheFirstIdPart) {
  struct Case {
    const char* query;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"id=20261216-101500", "20261216-101500"},
      {"x=1&id=a&id=b", "a"},
      {"id=", ""},
      {"id=a%20b", "a%20b"},  // not decoded
      {"xid=a&ID=b", std::nullopt},
      {"x=1", std::nullopt},
      {"", std::nullopt},
      {"&&id=z", "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query_id_param(c.query), c.id);
  }
}

}  // namespace
}  // namespace quorbel::bridge
