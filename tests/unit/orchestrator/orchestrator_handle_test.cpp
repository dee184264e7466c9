/*
 * Shows that the handle delivers events through its sender, and that a copy shares the same hotkey
 * ids, so a change through one is seen through the other.
 */
#include "orchestrator/orchestrator_handle.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorbel::orchestrator {
namespace {

TEST(OrchestratorHandle, CarriesTheSenderAndSharedIds) {
  OrchestratorHandle h{make_channel<DictationEvent>(), std::make_shared<hotkey::HotkeyIds>(1, 2)};
  ASSERT_TRUE(h.sender->send(DictationEvent::CancelClicked));
  EXPECT_EQ(h.sender->try_recv(), DictationEvent::CancelClicked);
  OrchestratorHandle copy = h;
  copy.hotkey_ids->set(3, 4);
  EXPECT_EQ(h.hotkey_ids->push_to_talk(), 3u);
}

}  // namespace
}  // namespace quorbel::orchestrator
