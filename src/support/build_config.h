// The program's own addresses fixed at build time: the hosted backend and the public
// repository that publishes releases. The backend address, the updater's endpoints and
// the update check's sources all derive from these, so they change together here.
#pragma once

#include <initializer_list>
#include <string_view>

namespace quorbel::build_config {

// The hosted backend, without a trailing slash.
inline constexpr std::string_view kBackendUrl = "https://backend.quorbel.cloud";

inline constexpr std::string_view kRepositoryHost = "https://github.com";
inline constexpr std::string_view kRepositoryApiHost = "https://api.github.com";
inline constexpr std::string_view kRepositoryOwner = "quorbelhq";
inline constexpr std::string_view kRepositoryName = "quorbel-releases";

// The release repository's address, without a trailing slash.
inline constexpr std::string_view kReleaseRepository =
    "https://github.com/quorbelhq/quorbel-releases";

// Whether `whole` is exactly the pieces one after another; keeps the spelled-out
// addresses in step with their parts at compile time.
constexpr bool is_joined(std::string_view whole, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) {
    if (!whole.starts_with(piece)) return false;
    whole.remove_prefix(piece.size());
  }
  return whole.empty();
}
static_assert(is_joined(kReleaseRepository,
                        {kRepositoryHost, "/", kRepositoryOwner, "/", kRepositoryName}));

}  // namespace quorbel::build_config
