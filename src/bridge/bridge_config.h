// What the caption bridge listens on and whom it serves. The program uses
// default_bridge_config(); tests build their own with an ephemeral port, short time-outs
// and origins of their choosing.
//
// Threads: a plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::bridge {

inline constexpr std::uint16_t kBridgePort = 43917;

// The companion extension's own origin and the video-call site it runs on. The
// extension's id is a placeholder, like the other release addresses, until the
// extension's published id replaces it.
inline constexpr std::string_view kExtensionOrigin =
    "chrome-extension://quorbelcaptionbridgeextension";
inline constexpr std::string_view kCallSiteOrigin = "https://meet.google.com";

inline constexpr std::size_t kReadBufferSize = 8192;
// The request line and the header lines together; a longer head closes the connection.
inline constexpr std::size_t kHeadLimit = 16 * 1024;
inline constexpr std::uint64_t kBodyLimit = 1'048'576;

struct BridgeConfig {
  // The port to listen on (0: one the system picks) and the one the Host header names.
  std::uint16_t port = kBridgePort;
  // A request whose Origin header is present and not one of these is refused.
  std::vector<std::string> allowed_origins{std::string(kExtensionOrigin),
                                           std::string(kCallSiteOrigin)};
  // The whole request must be in by then, counted from the accept: a client that
  // trickles its bytes gets no more time than a silent one.
  std::chrono::milliseconds request_deadline{5000};
  // The longest the answer may take to be written.
  std::chrono::milliseconds write_timeout{5000};
  // Connections read at once. A new one beyond them makes the bridge drop the one still
  // reading that has sent the least, so idle clients cannot hold back a good one.
  std::size_t max_connections = 32;
};

inline BridgeConfig default_bridge_config() { return BridgeConfig{}; }

}  // namespace quorbel::bridge
