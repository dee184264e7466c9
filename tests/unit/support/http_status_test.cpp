/*
 * Checks the lookups that turn an HTTP status code into text: today's reason phrase, the phrase
 * used before RFC 9110, and code and phrase joined. A code without a registered name gives a
 * placeholder text, not an error.
 */
#include "support/http_status.h"

#include <gtest/gtest.h>

namespace quorbel::http {
namespace {

TEST(HttpStatus, NamesRegisteredCodesAndFlagsTheRest) {
  struct Case {
    // Signed, so the table can hold -404, which must get the placeholder and not the name of 404.
    long status;
    std::string_view phrase;
  };
  const Case cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {204, "No Content"},
      {302, "Found"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {404, "Not Found"},
      {413, "Content Too Large"},
      {422, "Unprocessable Content"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
      {511, "Network Authentication Required"},
      // Unassigned codes, inside and outside the registry's range.
      {0, "<unknown status code>"},
      {99, "<unknown status code>"},
      {306, "<unknown status code>"},
      {418, "<unknown status code>"},
      {599, "<unknown status code>"},
      {1000, "<unknown status code>"},
      {-404, "<unknown status code>"},
  };
  for (const Case& c : cases) {
    // A failed EXPECT_EQ does not end the loop, so the trace names the row it came from.
    SCOPED_TRACE(c.status);
    EXPECT_EQ(reason_phrase(c.status), c.phrase);
  }
}

TEST(HttpStatus, FormerNamesAreThoseBeforeRfc9110) {
  struct Case {
    long status;
    std::string_view phrase;
  };
  // 413 and 422 are the rows where the two lookups differ: 413 is "Content Too Large" above and
  // "Payload Too Large" here.
  const Case cases[] = {
      {413, "Payload Too Large"},
      {422, "Unprocessable Entity"},
      // Codes RFC 9110 did not rename keep their one name.
      {200, "OK"},
      {404, "Not Found"},
      {414, "URI Too Long"},
      {500, "Internal Server Error"},
      {599, "<unknown status code>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(former_reason_phrase(c.status), c.phrase);
  }
}

TEST(HttpStatus, StatusTextJoinsCodeAndPhrase) {
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(404), "404 Not Found");
  // The number stays in front even when the code has no name.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace quorbel::http
