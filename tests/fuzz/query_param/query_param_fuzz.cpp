// Whatever a name and a value are, the value percent_encode writes into a query comes
// back from query_param under that name, exactly when it is UTF-8 (else repaired), and
// a match earlier or later under other names changes nothing. A raw target always
// decodes to valid UTF-8 and never grows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/callback_listener.h"
#include "auth/google_sign_in.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using quorbel::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorbel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The raw input as a request and as a target.
  std::string method;
  const std::string target = auth::request_target(input, &method);
  check(target.size() <= input.size() && method.size() <= input.size());
  for (std::string_view name : {"code", "state", ""}) {
    if (auto value = auth::query_param(input, name)) {
      check(text::is_valid_utf8(*value));
    }
  }

  // The input split at its first NUL into a name and a value.
  const std::size_t cut = input.find('\0');
  const std::string_view name = input.substr(0, cut == std::string_view::npos ? 0 : cut);
  const std::string_view value =
      cut == std::string_view::npos ? input : input.substr(cut + 1);
  const std::string key = name.empty() ? "code" : auth::percent_encode(name);
  const std::string encoded = auth::percent_encode(value);
  for (char ch : encoded) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                       ch == '~' || ch == '%';
    check(plain);
  }
  const std::string query = "/callback?=x%41&plain&" + key + "=" + encoded + "&" + key + "=later";
  const std::optional<std::string> back = auth::query_param(query, key);
  check(back.has_value());
  check(*back == text::repair_utf8(value));
  if (text::is_valid_utf8(value)) check(*back == value);
  // A request line around it carries the same target.
  check(auth::request_target("GET " + query + " HTTP/1.1\r\nHost: x\r\n") == query);
  return 0;
}
