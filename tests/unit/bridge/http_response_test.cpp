/*
 * Checks the bytes of the HTTP answers: which phrase goes with which status, and one whole
 * response compared as text, so header order and line ends count too.
 */
#include "bridge/http_response.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorbel::bridge {
namespace {

TEST(Response, ReasonPhrases) {
  // 302 has no phrase of its own here and gets "OK".
  const std::pair<int, const char*> cases[] = {
      {200, "OK"},
      {204, "No Content"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {413, "Payload Too Large"},
      {500, "Internal Server Error"},
      {302, "OK"},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reason_phrase(status), phrase) << status;
}

TEST(Response, EchoesOnlyTheAllowedOriginItIsGiven) {
  // Content-Length is the size of the body: {"error":"not found"} is 21 bytes.
  EXPECT_EQ(http_response_bytes(404, kNotFoundBody, "https://meet.google.com"),
            "HTTP/1.1 404 Not Found\r\n"
            "Access-Control-Allow-Origin: https://meet.google.com\r\n"
            "Vary: Origin\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Private-Network: true\r\n"
            "Content-Type: application/json\r\n"
            "Content-Length: 21\r\n"
            "Connection: close\r\n"
            "\r\n"
            R"({"error":"not found"})");
}

}  // namespace
}  // namespace quorbel::bridge
