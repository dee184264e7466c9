/*
 * Follows a hotkey from its configured text to the event the application receives. Starting up
 * parses two texts, registers their combinations with the hotkey service and starts a forwarder
 * thread, which turns the service's events into push-to-talk and toggle events and passes them to
 * a sink. The tests press keys on a fake service and read the results from the channel behind that
 * sink; the log shows what was registered or refused. The current ids live in one shared object,
 * which a rebind changes while the forwarder runs. The last test checks the mapping of single
 * events without any thread.
 */
#include "hotkey/hotkey_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform/fake_platform.h"
#include "framework/service_threads.h"
#include "hotkey/hotkey_forwarder.h"
#include "log_capture/log_capture.h"
#include "support/channel.h"
#include "test_env/deadline.h"

namespace quorbel::hotkey {
namespace {

using platform::HotkeyCombo;

// 0x21 and 0x22 are 33 and 34 in decimal, the ids that the log line of the default keys test shows
// for these two.
constexpr HotkeyCombo kPageUp{0, 0x21};
constexpr HotkeyCombo kPageDown{0, 0x22};
constexpr HotkeyCombo kCtrlShiftA{platform::kControl | platform::kShift, 0x41};
constexpr HotkeyCombo kAltF5{platform::kAlt, 0x74};

// The fakes' hotkey service and the application's service threads, as the program gives
// them, a channel the forwarder's sink fills, and the registry's slot. The forwarder
// thread is ended with the service.
class Hotkeys : public ::testing::Test {
 protected:
  // This body runs before any member is destroyed, so a forwarder waiting for events is let go
  // while the objects it uses still exist. The service is null in tests that never got as far as
  // creating one.
  ~Hotkeys() override {
    if (auto hk = fake.created_hotkeys()) hk->shut_down();
  }

  // Returns null when the start failed, so callers assert on the result before they use the ids.
  std::shared_ptr<HotkeyIds> init(std::string_view ptt, std::string_view toggle) {
    auto r = init_on_main_thread(deps, slot, ptt, toggle, sink);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error_text());
    return r.ok() ? *r : nullptr;
  }
  // Valid only once the service has been created, by init or by the test itself.
  platform::FakeHotkeys& service() { return *fake.created_hotkeys(); }

  // The next event the forwarder sent; none after a generous time-out, which only a
  // failing test ever waits for.
  std::optional<HotkeyPress> next() {
    return channel->recv_for(test::deadline(std::chrono::seconds(10)));
  }

  // Declared first and so destroyed last: it can still take what the members below log as they go
  // down. The order of the rest matters too, since app is built from fake and pool, and deps
  // copies app.
  test::LogCapture logs;
  platform::FakePlatform fake;
  TaskPool pool;
  AppHandle app{fake.platform(), pool, program_package_info()};
  // Connects the registry to the application through plain functions. The thread's body wants only
  // the stop token, so the handle it is also given is dropped; the wake function is passed on,
  // because a stop token alone does not rouse a thread that is blocked waiting for events.
  HotkeyDeps deps{[app = app] { return app.create_hotkeys(); },
                  [app = app](std::string name, std::function<void(std::stop_token)> body,
                              std::function<void()> wake) {
                    return service_threads(app).start(
                        app, std::move(name),
                        [body = std::move(body)](AppHandle, std::stop_token stop) { body(stop); },
                        std::move(wake));
                  }};
  // Filled by the start and used again by rebind, so both must be given the same slot.
  HotkeyRegistrySlot slot;
  ChannelPtr<HotkeyPress> channel = make_channel<HotkeyPress>();
  // Holds its own reference to the channel, as it is called from the forwarder thread.
  HotkeySink sink = [channel = channel](HotkeyPress press) { return channel->send(press); };
};

TEST_F(Hotkeys, DefaultKeysDrivePushToTalkAndToggle) {
  auto ids = init("PageUp", "PageDown");
  ASSERT_TRUE(ids);
  EXPECT_TRUE(logs.contains("INFO merlisk::hotkey: registered PTT hotkey: PageUp"));
  EXPECT_TRUE(logs.contains("INFO merlisk::hotkey: registered toggle hotkey: PageDown"));

  // press and release return whether the combination is registered, so a missing registration
  // fails here and not after a long wait for an event.
  ASSERT_TRUE(service().press(kPageUp));
  EXPECT_EQ(next(), HotkeyPress::PushToTalkDown);
  ASSERT_TRUE(service().release(kPageUp));
  EXPECT_EQ(next(), HotkeyPress::PushToTalkUp);
  ASSERT_TRUE(service().press(kPageDown));
  EXPECT_EQ(next(), HotkeyPress::ToggleDown);
  // The toggle's release and a held key's repeat give nothing: the next event is the
  // push-to-talk press that follows them.
  ASSERT_TRUE(service().release(kPageDown));
  // A second press with no release between stands for the key's repeat. The two presses and one
  // release must give one down and one up.
  ASSERT_TRUE(service().press(kPageUp));
  ASSERT_TRUE(service().press(kPageUp));
  ASSERT_TRUE(service().release(kPageUp));
  EXPECT_EQ(next(), HotkeyPress::PushToTalkDown);
  EXPECT_EQ(next(), HotkeyPress::PushToTalkUp);
  EXPECT_TRUE(
      logs.contains("raw global hotkey event ev=HotkeyEvent { id: 33, state: Pressed } "
                    "ptt_id=33 toggle_id=34"));
}

// A letter key is written "KeyA", so "Ctrl+A" does not parse. Both hotkeys then get their
// defaults, and the start still succeeds.
TEST_F(Hotkeys, UnparsableTextsFallBackSilently) {
  auto ids = init("Ctrl+A", "");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->push_to_talk(), parse_push_to_talk("PageUp").id());
  EXPECT_EQ(ids->toggle(), parse_toggle("PageDown").id());
  // The log names the text as configured, not the fallback.
  EXPECT_TRUE(logs.contains("registered PTT hotkey: Ctrl+A"));
  // Comparing the whole map also shows that nothing besides the two fallbacks was registered.
  EXPECT_EQ(service().registered(),
            (std::map<std::uint32_t, HotkeyCombo>{{ids->push_to_talk(), kPageUp},
                                                  {ids->toggle(), kPageDown}}));
}

// The service refuses the second registration of a combination, which is logged and does not fail
// the start. Both ids are then equal, and push-to-talk must win: as a toggle, the press would give
// ToggleDown and the release nothing.
TEST_F(Hotkeys, SameCombinationTwiceActsAsPushToTalk) {
  auto ids = init("PageUp", "PageUp");
  ASSERT_TRUE(ids);
  EXPECT_TRUE(logs.contains("ERROR merlisk::hotkey: failed to register toggle hotkey PageUp e="));
  EXPECT_EQ(ids->push_to_talk(), ids->toggle());
  ASSERT_TRUE(service().press(kPageUp));
  ASSERT_TRUE(service().release(kPageUp));
  EXPECT_EQ(next(), HotkeyPress::PushToTalkDown);
  EXPECT_EQ(next(), HotkeyPress::PushToTalkUp);
}

TEST_F(Hotkeys, FailedRegistrationsAreLoggedAndTheirIdsKept) {
  // The desktop has one service per process: make it now and let it refuse.
  ASSERT_TRUE(fake.platform().create_hotkeys().ok());
  // Set before the start, so that both registrations meet it. The text must come through unchanged
  // in the two log lines.
  fake.created_hotkeys()->fail_registrations("the combination is taken");
  auto ids = init("PageUp", "Alt+F5");
  ASSERT_TRUE(ids);
  EXPECT_TRUE(
      logs.contains("ERROR merlisk::hotkey: failed to register PTT hotkey PageUp e=\"the "
                    "combination is taken\""));
  EXPECT_TRUE(
      logs.contains("ERROR merlisk::hotkey: failed to register toggle hotkey Alt+F5 e=\"the "
                    "combination is taken\""));
  // The id comes from the parsed text and not from the service, so it is set although the
  // registration failed.
  EXPECT_EQ(ids->toggle(), parse_toggle("Alt+F5").id());
}

TEST_F(Hotkeys, ServiceThatCannotBeCreatedFailsTheStart) {
  fake.fail_hotkeys("no hotkey service");
  // Called directly, since the init helper reports a failed start as a test failure.
  auto r = init_on_main_thread(deps, slot, "PageUp", "PageDown", sink);
  ASSERT_FALSE(r.ok());
  // The service's own error text is handed on as it is. The checks after it show that the start
  // ended there, with nothing registered and no thread begun.
  EXPECT_EQ(r.error_text(), "no hotkey service");
  EXPECT_EQ(fake.created_hotkeys(), nullptr);
  EXPECT_FALSE(logs.contains("registered"));
  EXPECT_FALSE(logs.contains("forwarder thread started"));
}

TEST_F(Hotkeys, RebindMovesBothHotkeysAndTheNextEventUsesTheNewIds) {
  auto ids = init("PageUp", "PageDown");
  ASSERT_TRUE(ids);
  // The blanks around and inside " Alt + F5 " are ignored in parsing but kept in the log, hence
  // the two blanks after the arrow below.
  rebind(slot, "Ctrl+Shift+KeyA", " Alt + F5 ", *ids);
  EXPECT_TRUE(logs.contains("INFO merlisk::hotkey: rebind: PTT -> Ctrl+Shift+KeyA"));
  EXPECT_TRUE(logs.contains("INFO merlisk::hotkey: rebind: toggle ->  Alt + F5 "));
  // The ids object is changed in place, so the forwarder that already runs goes by the new values
  // with no restart.
  EXPECT_EQ(ids->push_to_talk(), parse_hotkey("Ctrl+Shift+KeyA")->id());
  EXPECT_EQ(ids->toggle(), parse_hotkey("Alt+F5")->id());
  EXPECT_EQ(service().registered(),
            (std::map<std::uint32_t, HotkeyCombo>{{ids->push_to_talk(), kCtrlShiftA},
                                                  {ids->toggle(), kAltF5}}));

  EXPECT_FALSE(service().press(kPageUp));  // no longer registered
  // The toggle is pressed first, so its event also proves that the press of the old key before it
  // sent nothing.
  ASSERT_TRUE(service().press(kAltF5));
  ASSERT_TRUE(service().press(kCtrlShiftA));
  ASSERT_TRUE(service().release(kCtrlShiftA));
  EXPECT_EQ(next(), HotkeyPress::ToggleDown);
  EXPECT_EQ(next(), HotkeyPress::PushToTalkDown);
  EXPECT_EQ(next(), HotkeyPress::PushToTalkUp);

  // Back to the defaults, with a registration that fails this time.
  service().fail_registrations("busy");
  // The old combinations are given up before the new ones are tried. With both attempts refused no
  // hotkey is registered at all, yet the ids already name the new keys.
  rebind(slot, "PageUp", "PageDown", *ids);
  EXPECT_TRUE(
      logs.contains("ERROR merlisk::hotkey: rebind: failed to register PTT PageUp e=\"busy\""));
  EXPECT_TRUE(logs.contains(
      "ERROR merlisk::hotkey: rebind: failed to register toggle PageDown e=\"busy\""));
  EXPECT_EQ(ids->push_to_talk(), parse_hotkey("PageUp")->id());
  EXPECT_TRUE(service().registered().empty());
}

// Stopping must wake a forwarder that is blocked and join it, after which neither events nor a new
// start get through.
TEST_F(Hotkeys, StoppingTheServicesEndsTheForwarderAndShutsTheServiceDown) {
  ASSERT_TRUE(init("PageUp", "PageDown"));
  ASSERT_TRUE(service().press(kPageUp));
  ASSERT_EQ(next(), HotkeyPress::PushToTalkDown);  // the forwarder is running

  // The forwarder waits in next_event with nothing queued; the stop has to reach it.
  std::promise<void> joined;
  // A future can be waited for with a time limit, which joining a thread cannot.
  std::future<void> stopped = joined.get_future();
  // stop_service_threads joins the forwarder, so it runs on a thread of its own; called here it
  // could block the test for good.
  std::thread stopper([&] {
    stop_service_threads(app);
    joined.set_value();
  });
  const bool ended =
      stopped.wait_for(test::deadline(std::chrono::seconds(10))) == std::future_status::ready;
  if (!ended) service().shut_down();  // frees the stuck forwarder so the test can end
  // Joined before the assertion, which returns at once on failure: destroying a thread that is
  // still joinable ends the whole program.
  stopper.join();
  ASSERT_TRUE(ended) << "stopping the services did not end the hotkey forwarder";

  // Nothing forwards the service's events any more (the forwarder was joined, so what it
  // forwarded is in the channel by now), and a forwarder cannot start again.
  ASSERT_TRUE(service().release(kPageUp));
  // Does not wait: the release just made would show up as PushToTalkUp if anything were still
  // forwarding.
  EXPECT_FALSE(channel->try_recv());
  auto again = init_on_main_thread(deps, slot, "PageUp", "PageDown", sink);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_text(), "the service threads have stopped: hotkey forwarder not started");
}

// The slot is still empty, so there is no service to register with. The call logs an error and
// leaves the ids alone; 7 and 8 belong to neither key, so any change would be seen.
TEST_F(Hotkeys, RebindBeforeInitChangesNothing) {
  HotkeyIds ids(7, 8);
  rebind(slot, "KeyA", "KeyB", ids);
  EXPECT_TRUE(logs.contains("ERROR merlisk::hotkey: rebind called before init_on_main_thread"));
  EXPECT_EQ(ids.push_to_talk(), 7u);
  EXPECT_EQ(ids.toggle(), 8u);
}

TEST(MapHotkeyEvent, PushToTalkFirstThenTogglePressOnly) {
  using platform::HotkeyState;
  struct Case {
    const char* name;
    platform::HotkeyEvent ev;
    std::uint32_t ptt, toggle;
    std::optional<HotkeyPress> want;
  };
  // With both ids equal to 5 the order of the checks decides. Push-to-talk is asked first, so
  // press and release both give its events. An id that is neither of the two gives nothing, and
  // nor does the toggle's release.
  const Case cases[] = {
      {"ptt press", {1, HotkeyState::Pressed}, 1, 2, HotkeyPress::PushToTalkDown},
      {"ptt release", {1, HotkeyState::Released}, 1, 2, HotkeyPress::PushToTalkUp},
      {"toggle press", {2, HotkeyState::Pressed}, 1, 2, HotkeyPress::ToggleDown},
      {"toggle release", {2, HotkeyState::Released}, 1, 2, std::nullopt},
      {"unknown id", {3, HotkeyState::Pressed}, 1, 2, std::nullopt},
      {"same ids: press", {5, HotkeyState::Pressed}, 5, 5, HotkeyPress::PushToTalkDown},
      {"same ids: release", {5, HotkeyState::Released}, 5, 5, HotkeyPress::PushToTalkUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map_hotkey_event(c.ev, c.ptt, c.toggle), c.want);
  }
}

}  // namespace
}  // namespace quorbel::hotkey
