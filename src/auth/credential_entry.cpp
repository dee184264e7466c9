/*
 * Turns an environment setting into the name of the session's credential entry, and the session's
 * text into the entry's secret bytes and back. The slot value becomes an account name, which
 * credential_target joins with the service name. The two secret functions mirror each other, so
 * both must keep the same byte order. Nothing is shared between calls.
 */
#include "auth/credential_entry.h"

#include <fmt/format.h>

#include <cstdlib>

#include "support/program_version.h"
#include "support/text.h"

namespace quorbel::auth {

std::string credential_comment() {
  return "Quorbel account session " + std::string(program_version());
}

std::string session_account_for(const char* slot_value) {
  // A slot of " a " gives "session-a", the same entry as "a"; a blank one shares the default
  // entry.
  if (slot_value != nullptr && text::is_valid_utf8(slot_value)) {
    const std::string slot = text::trim(slot_value);
    if (!slot.empty()) return fmt::format("session-{}", slot);
  }
  return "session";
}

std::string session_account() {
  return session_account_for(std::getenv(std::string(kSessionSlotVariable).c_str()));
}

std::string credential_target(std::string_view account) {
  return fmt::format("{}.{}", account, kServiceName);
}

Result<std::vector<std::uint8_t>> encode_secret(std::string_view utf8) {
  const std::u16string units = text::to_utf16(utf8);
  // 1,280 units make exactly 2,560 bytes and pass; 1,281 are refused. A character beyond U+FFFF
  // costs two units.
  if (units.size() * 2 > kSecretLimitBytes) {
    return error(fmt::format("Attribute '{}' is longer than platform limit of {} chars",
                             "password encoded as UTF-16", kSecretLimitBytes));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

Result<std::string> decode_secret(const std::vector<std::uint8_t>& bytes) {
  constexpr std::string_view kNotText = "Data is not UTF-8 encoded";
  if (bytes.size() % 2 != 0) return error(std::string(kNotText));
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char32_t unit = char32_t{bytes[i]} | (char32_t{bytes[i + 1]} << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The size is even, so this holds only when the high surrogate is the last unit; it also
      // keeps the next read in bounds.
      if (i + 3 >= bytes.size()) return error(std::string(kNotText));
      const char32_t low = char32_t{bytes[i + 2]} | (char32_t{bytes[i + 3]} << 8);
      if (low < 0xDC00 || low > 0xDFFF) return error(std::string(kNotText));
      // Bytes 3D D8 00 DE give D83D and DE00, hence 0x10000 + 0xF400 + 0x200 = U+1F600.
      text::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return error(std::string(kNotText));
    } else {
      text::append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace quorbel::auth
