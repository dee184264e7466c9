// One connection of the caption bridge: one request read under the head cap, the body
// cap, the per-read and per-write time-out and the connection's deadline; one answer;
// then the connection is closed.
//
// In order: the request line and the header lines (at most kHeadLimit bytes together,
// else the connection is closed unanswered); a present Origin that is not allowed gets
// 403 with an empty body; a Host other than 127.0.0.1:<port> or localhost:<port> gets
// 403 (a page reached through DNS rebinding names its own host); a Content-Length over
// kBodyLimit gets 413 before any of the body is read; then the body, the route and the
// answer. A read failure, a time-out, the deadline or a stop request ends the connection
// without an answer.
//
// Threads: runs on the bridge thread; one connection at a time.
#pragma once

#include <stop_token>

#include "bridge/bridge_config.h"
#include "framework/app_handle.h"
#include "support/result.h"

namespace quorbel::bridge {

// Serves the accepted connection `fd` (the caller keeps and closes it). Fails with the
// reason when the exchange could not be completed.
Status bridge_connection(const AppHandle& app, int fd, const BridgeConfig& config,
                         std::stop_token stop);

}  // namespace quorbel::bridge
