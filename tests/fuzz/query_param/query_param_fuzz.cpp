// Whatever a name and a value are, the value percent_encode writes into a query comes
// back from query_param under that name, exactly when it is UTF-8 (else repaired), and
// a match earlier or later under other names changes nothing. A raw target always
// decodes to valid UTF-8, and a request's method and target never grow.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_request_reader.h"
#include "support/percent_encoding.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using quorbel::fuzz::check;

// The head of `request` as the sign-in callback reads it: the first `limit` bytes at most.
quorbel::net::RequestHead head_of(std::string_view request, std::size_t limit) {
  quorbel::net::RequestReader reader({limit, 0});
  reader.take(request.substr(0, limit));
  reader.end_of_stream();
  return reader.head();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorbel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The raw input as a request and as a target.
  const net::RequestHead head = head_of(input, 4096);
  check(head.target.size() <= input.size() && head.method.size() <= input.size());
  for (std::string_view name : {"code", "state", ""}) {
    if (auto value = net::query_param(input, name)) {
      check(text::is_valid_utf8(*value));
    }
  }

  // The input split at its first NUL into a name and a value.
  const std::size_t cut = input.find('\0');
  const std::string_view name = input.substr(0, cut == std::string_view::npos ? 0 : cut);
  const std::string_view value = cut == std::string_view::npos ? input : input.substr(cut + 1);
  const std::string key = name.empty() ? "code" : net::percent_encode(name);
  const std::string encoded = net::percent_encode(value);
  for (char ch : encoded) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                       ch == '~' || ch == '%';
    check(plain);
  }
  const std::string query = "/callback?=x%41&plain&" + key + "=" + encoded + "&" + key + "=later";
  const std::optional<std::string> back = net::query_param(query, key);
  check(back.has_value());
  check(*back == text::repair_utf8(value));
  if (text::is_valid_utf8(value)) check(*back == value);
  // A request line around it carries the same target.
  const std::string request = "GET " + query + " HTTP/1.1\r\nHost: x\r\n";
  check(head_of(request, request.size()).target == query);
  return 0;
}
