/*
 * Checks how account records are read from JSON, written back and turned into an expiry time. The
 * reading tests pass tables to the shared `expect_reads`, where a row expects either a value or an
 * error text. The error texts are compared with their wording and position, so a change in the
 * order of fields or in the parser's messages shows up here. The write test also reads its own
 * output back, which ties the two directions together.
 */
#include "records/account_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "record_cases.h"
#include "records/json_write.h"

namespace quorbel::records {
namespace {

// The accepted rows share these tokens and this lifetime, so they differ only in the address.
TokenResponse answer(std::optional<std::string> email) {
  return TokenResponse{"acc", "ref", 3600, TokenUser{std::move(email)}};
}

// `user` must be there, but its email may be missing or null. The array form is stricter and needs
// each element in its place: `{}` is a user without an address, while `[]` is refused.
TEST(AccountRecords, TokenAnswerReadsPastEverythingItDoesNotName) {
  // The column is where the parser stood when it gave up: a missing field is reported at the
  // closing brace (56), a wrong value at its last character (67 for `null`). When several fields
  // are missing, the first one declared is named.
  testing::expect_reads<TokenResponse>({
      {"user with an address",
       R"({"access_token":"acc","token_type":"bearer","refresh_token":"ref","expires_in":3600,"expires_at":1765000000,"user":{"id":"u-1","email":"a@b.c","app_metadata":{"providers":["email",null,1e400]},"aud":"authenticated"}})",
       answer("a@b.c"), ""},
      {"user as an empty object",
       R"({"access_token":"acc","refresh_token":"ref","expires_in":3600,"user":{}})",
       answer(std::nullopt), ""},
      {"user email null",
       R"({"access_token":"acc","refresh_token":"ref","expires_in":3600,"user":{"email":null}})",
       answer(std::nullopt), ""},
      {"array form", R"(["acc","ref",3600,[null]])", answer(std::nullopt), ""},
      {"user left out", R"({"access_token":"a","refresh_token":"r","expires_in":60})", std::nullopt,
       "missing field `user` at line 1 column 56"},
      {"user null", R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":null})",
       std::nullopt, "invalid type: null, expected struct TokenUser at line 1 column 67"},
      {"declaration order names refresh_token", R"({"access_token":"a","user":{}})", std::nullopt,
       "missing field `refresh_token` at line 1 column 30"},
      {"fractional lifetime",
       R"({"access_token":"a","refresh_token":"r","expires_in":3600.5,"user":{}})", std::nullopt,
       "invalid type: floating point `3600.5`, expected u64 at line 1 column 59"},
      {"negative lifetime", R"({"access_token":"a","refresh_token":"r","expires_in":-1,"user":{}})",
       std::nullopt, "invalid value: integer `-1`, expected u64 at line 1 column 55"},
      {"array form of three", R"(["a","r",60])", std::nullopt,
       "invalid length 3, expected struct TokenResponse with 4 elements at line 1 column 12"},
      {"user array form needs its element", R"(["a","r",60,[]])", std::nullopt,
       "invalid length 0, expected struct TokenUser with 1 element at line 1 column 14"},
      {"an unknown member that is malformed still fails",
       R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{},"x":"open)",
       std::nullopt, "EOF while parsing a string"},
  });
}

TEST(AccountRecords, StoredSessionReadsBackWhatItWrites) {
  // Unlike the token answer's address, this email is required and must be a string: an empty one
  // is kept, null is an error.
  testing::expect_reads<StoredSession>({
      {"both fields", R"({"refresh_token":"r","email":"a@b.c"})", StoredSession{"r", "a@b.c"}, ""},
      {"empty address", R"({"refresh_token":"r","email":""})", StoredSession{"r", ""}, ""},
      {"array form", R"(["r","a@b.c"])", StoredSession{"r", "a@b.c"}, ""},
      {"no email", R"({"refresh_token":"r"})", std::nullopt,
       "missing field `email` at line 1 column 21"},
      {"array form of one", R"(["r"])", std::nullopt,
       "invalid length 1, expected struct StoredSession with 2 elements at line 1 column 5"},
      {"email null", R"({"refresh_token":"r","email":null})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 33"},
  });

  struct Case {
    StoredSession session;
    std::string text;
  };
  // An empty address is still written out, because reading fails without the field.
  const Case writes[] = {
      {{"r.t-1", "a@b.c"}, R"({"refresh_token":"r.t-1","email":"a@b.c"})"},
      {{"r", ""}, R"({"refresh_token":"r","email":""})"},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write_compact(c.session), c.text);
    auto back = read_json<StoredSession>(write_compact(c.session));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.session);
  }
}

TEST(AccountRecords, ExpiryAddsTheLifetimeAndStopsAtTheEndOfTheRange) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t now;
    std::uint64_t expires_in;
    std::uint64_t expected;
  };
  // The sum stops at the maximum instead of wrapping. `max - 10` plus 10 just fits; plus 11 would
  // wrap to 0. Likewise 1765000000 plus `max` would wrap to 1764999999, an expiry already in the
  // past.
  const Case cases[] = {
      {1765000000, 3600, 1765003600},
      {1765000000, 0, 1765000000},
      {max - 10, 10, max},
      {max - 10, 11, max},
      {1765000000, max, max},
      {max, max, max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " + " + std::to_string(c.expires_in));
    TokenResponse r;
    r.expires_in = c.expires_in;
    EXPECT_EQ(token_expiry_unix(c.now, r), c.expected);
  }
}

}  // namespace
}  // namespace quorbel::records
