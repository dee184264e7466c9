// The events a feature sent to the pages: a PageEvents to give the feature under test,
// and what it sent, read back in order.
//
// Threads: the feature may emit from any thread while the test reads. The log must
// outlive every PageEvents it handed out.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/page_events.h"
#include "support/result.h"

namespace quorbel::test {

class PageEventLog {
 public:
  struct Sent {
    std::string event;
    std::string payload;
    bool operator==(const Sent&) const = default;
  };

  PageEventLog() = default;
  PageEventLog(const PageEventLog&) = delete;
  PageEventLog& operator=(const PageEventLog&) = delete;

  PageEvents events() {
    return PageEvents([this](std::string_view event, std::string payload) {
      std::lock_guard lock(mu_);
      sent_.push_back({std::string(event), std::move(payload)});
      return ok_status();
    });
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

  // The payloads of every `event` sent so far, in order.
  std::vector<std::string> payloads_of(std::string_view event) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const Sent& s : sent_) {
      if (s.event == event) out.push_back(s.payload);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Sent> sent_;  // guarded by mu_
};

}  // namespace quorbel::test
