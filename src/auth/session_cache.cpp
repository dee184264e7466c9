#include "auth/session_cache.h"

#include "support/secret_scrubber.h"

namespace quorbel::auth {

std::uint64_t unix_now_seconds(const platform::Clock& clock) {
  const std::int64_t s = clock.unix_s();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::string> SessionCache::fresh_token(const platform::Clock& clock) const {
  std::lock_guard lock(mu_);
  if (!value_) return std::nullopt;
  const std::uint64_t now = unix_now_seconds(clock);
  // now + margin < expires_at, written so that neither side can wrap round.
  if (value_->expires_at <= now || value_->expires_at - now <= kTokenMarginSeconds) {
    return std::nullopt;
  }
  return value_->access_token;
}

std::optional<std::string> SessionCache::email() const {
  std::lock_guard lock(mu_);
  if (!value_) return std::nullopt;
  return value_->email;
}

std::optional<CachedSession> SessionCache::get() const {
  std::lock_guard lock(mu_);
  return value_;
}

void SessionCache::replace(CachedSession value) {
  // The token handed out from now on is the one a peer could echo; the one it replaces
  // is expired or about to be.
  secrets::set_current(secrets::Current::AccessToken, value.access_token);
  std::lock_guard lock(mu_);
  value_ = std::move(value);
}

void SessionCache::clear() {
  std::lock_guard lock(mu_);
  value_.reset();
}

}  // namespace quorbel::auth
