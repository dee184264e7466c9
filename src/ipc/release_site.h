// The program's fixed public addresses (configuration of the build): its web site, the
// store that lists the companion browser extension, and the public repository that
// publishes releases. Links the pages may open and the update check's sources derive
// from these, so they change together here.
#pragma once

#include <initializer_list>
#include <string_view>

namespace quorbel::ipc::release_site {

inline constexpr std::string_view kProductSite = "https://quorbel.app/";
inline constexpr std::string_view kExtensionStore = "https://chromewebstore.google.com/";

inline constexpr std::string_view kRepositoryHost = "https://github.com";
inline constexpr std::string_view kRepositoryApiHost = "https://api.github.com";
inline constexpr std::string_view kRepositoryOwner = "quorbelhq";
inline constexpr std::string_view kRepositoryName = "quorbel-releases";

// The release repository's page, with its final "/".
inline constexpr std::string_view kRepositoryPage =
    "https://github.com/quorbelhq/quorbel-releases/";

constexpr bool repository_page_matches() {
  std::string_view rest = kRepositoryPage;
  for (std::string_view piece : {kRepositoryHost, std::string_view("/"), kRepositoryOwner,
                                 std::string_view("/"), kRepositoryName, std::string_view("/")}) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
  }
  return rest.empty();
}
static_assert(repository_page_matches());

static_assert(kProductSite.size() == 20);
static_assert(kExtensionStore.size() == 34);
static_assert(kRepositoryPage.size() == 46);

}  // namespace quorbel::ipc::release_site
