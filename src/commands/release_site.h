// The program's fixed public addresses (configuration of the build): its web site, the
// store that lists the companion browser extension, and the public repository that
// publishes releases (its parts are the build's, from support/build_config.h). Links the
// pages may open and the update check's sources derive from these.
#pragma once

#include <string_view>

#include "support/build_config.h"

namespace quorbel::commands::release_site {

inline constexpr std::string_view kProductSite = "https://quorbel.app/";
inline constexpr std::string_view kExtensionStore = "https://chromewebstore.google.com/";

inline constexpr std::string_view kRepositoryHost = build_config::kRepositoryHost;
inline constexpr std::string_view kRepositoryApiHost = build_config::kRepositoryApiHost;
inline constexpr std::string_view kRepositoryOwner = build_config::kRepositoryOwner;
inline constexpr std::string_view kRepositoryName = build_config::kRepositoryName;

// The release repository's page, with its final "/".
inline constexpr std::string_view kRepositoryPage =
    "https://github.com/quorbelhq/quorbel-releases/";

static_assert(build_config::is_joined(kRepositoryPage, {build_config::kReleaseRepository, "/"}));

static_assert(kProductSite.size() == 20);
static_assert(kExtensionStore.size() == 34);
static_assert(kRepositoryPage.size() == 46);

}  // namespace quorbel::commands::release_site
