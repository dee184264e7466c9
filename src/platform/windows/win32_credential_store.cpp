#include "platform/windows/win32_credential_store.h"

// wincred.h builds on windows.h.
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <fmt/format.h>

#include "platform/windows/wide_text.h"
#include "support/text.h"
#include "support/windows/win32_error.h"

namespace quorbel::platform::windows_desktop {
namespace {

// The blob limit of Windows 7 and later (CRED_MAX_CREDENTIAL_BLOB_SIZE, 5 × 512; mingw's
// headers still give the older 512).
constexpr std::size_t kBlobLimitBytes = 5 * 512;

// The store's descriptions of a failed call: the store out of reach (no logon session of
// the user, a service account) or any other failure of the system.
Error store_error(DWORD code) {
  if (code == ERROR_NO_SUCH_LOGON_SESSION) {
    return error("Couldn't access platform secure storage: " + win32_error_text(code));
  }
  return error("Platform secure storage failure: " + win32_error_text(code));
}

// A text the store takes: valid UTF-8 without NUL (the system would cut it there, and
// two targets would share one entry), of at most `limit` UTF-16 units.
Result<std::wstring> checked(std::string_view name, const std::string& value, std::size_t limit) {
  if (value.find('\0') != std::string::npos) {
    return error(fmt::format("Attribute {} is invalid: it contains a NUL character", name));
  }
  if (!text::is_valid_utf8(value)) {
    return error(fmt::format("Attribute {} is invalid: it is not UTF-8", name));
  }
  std::wstring wide = to_wide(value);
  if (wide.size() > limit) {
    return error(
        fmt::format("Attribute '{}' is longer than platform limit of {} chars", name, limit));
  }
  return wide;
}

Result<std::wstring> checked_target(const std::string& target) {
  if (target.empty()) return error("Attribute target is invalid: it is empty");
  return checked("target", target, CRED_MAX_GENERIC_TARGET_NAME_LENGTH);
}

struct CredentialPtr {
  PCREDENTIALW p = nullptr;
  ~CredentialPtr() {
    if (p) ::CredFree(p);
  }
};

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> Win32CredentialStore::read(
    const std::string& target) {
  auto name = checked_target(target);
  if (!name) return name.error();
  CredentialPtr found;
  if (!::CredReadW(name->c_str(), CRED_TYPE_GENERIC, 0, &found.p)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::vector<std::uint8_t>>();
    return store_error(code);
  }
  const std::uint8_t* blob = found.p->CredentialBlob;
  return std::optional<std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>(blob, blob + found.p->CredentialBlobSize));
}

Status Win32CredentialStore::write(const Credential& entry) {
  auto name = checked_target(entry.target);
  if (!name) return name.error();
  auto user = checked("user", entry.user, CRED_MAX_USERNAME_LENGTH);
  if (!user) return user.error();
  auto comment = checked("comment", entry.comment, CRED_MAX_STRING_LENGTH);
  if (!comment) return comment.error();
  if (entry.secret.size() > kBlobLimitBytes) {
    return error(fmt::format("Attribute '{}' is longer than platform limit of {} chars",
                             "password encoded as UTF-16", kBlobLimitBytes));
  }
  std::vector<std::uint8_t> secret = entry.secret;  // the system takes it as writable
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name->data();
  credential.Comment = comment->empty() ? nullptr : comment->data();
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = secret.empty() ? nullptr : secret.data();
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.UserName = user->data();
  // Replaces an entry of the same target name and type.
  const bool written = ::CredWriteW(&credential, 0) != FALSE;
  const DWORD code = ::GetLastError();
  ::SecureZeroMemory(secret.data(), secret.size());
  if (!written) return store_error(code);
  return {};
}

Result<bool> Win32CredentialStore::remove(const std::string& target) {
  auto name = checked_target(target);
  if (!name) return name.error();
  if (!::CredDeleteW(name->c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return false;
    return store_error(code);
  }
  return true;
}

}  // namespace quorbel::platform::windows_desktop
