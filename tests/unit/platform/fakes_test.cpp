#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "fake_platform/fake_platform.h"
#include "test_env/latch.h"

namespace quorbel::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepersWakeOnlyWhenTimeIsAdvancedPastTheirDeadline) {
  FakeClock clock(1'000);
  test::Latch woke(1);
  // Starts as the opposite of the expected result, so the final check proves that the sleeper
  // wrote it.
  bool full = false;
  std::thread sleeper([&] {
    full = clock.sleep_for(3600s, {});
    woke.count_down();
  });
  // The deadline counts from the moment the sleep begins. Advancing before the thread is asleep
  // would push that deadline past 3600 s and leave the latch waiting forever.
  clock.wait_for_sleepers(1);
  clock.advance(3599s);
  EXPECT_EQ(clock.sleepers(), 1u);  // still asleep: one second short
  clock.advance(1s);
  woke.wait();
  sleeper.join();
  EXPECT_TRUE(full);
  // Both clocks moved by 3599 s + 1 s: wall time from its start of 1,000 ms to 3,601,000 ms,
  // steady time from zero to 3600 s.
  EXPECT_EQ(clock.unix_ms(), 1'000 + 3'600'000);
  EXPECT_EQ(clock.steady_now().time_since_epoch(), 3600s);
}

TEST(FakeClock, AStopRequestEndsASleepEarly) {
  FakeClock clock;
  std::stop_source stop;
  bool full = true;
  std::thread sleeper([&] { full = clock.sleep_for(10s, stop.get_token()); });
  clock.wait_for_sleepers(1);
  // The clock is never advanced here, so only the stop request can let join() return.
  stop.request_stop();
  sleeper.join();
  EXPECT_FALSE(full);
}

TEST(SystemClock, AStoppedSleepReturnsAtOnce) {
  SystemClock clock;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(clock.sleep_for(std::chrono::hours(1), stop.get_token()));
  // A sleep of zero length counts as completed, and a default token can never be stopped.
  EXPECT_TRUE(clock.sleep_for(0ms, {}));
}

TEST(FakeSingleInstance, ASecondCopyHandsItsLaunchToTheFirst) {
  // Instances compete only through a shared slot, which plays the part of the system-wide lock.
  auto slot = FakeSingleInstance::make_slot();
  FakeDesktop first_desktop;
  FakeSingleInstance first(slot, &first_desktop);
  FakeSingleInstance second(slot);
  std::vector<Launch> received;
  ASSERT_EQ(*first.claim({{"quorbel"}, "/a"}, [&](const Launch& l) { received.push_back(l); }),
            Claim::Primary);

  Launch again{{"quorbel", "--x"}, "/b"};
  // The losing copy's own callback must stay silent: the launch belongs to the primary.
  ASSERT_EQ(*second.claim(again, [](const Launch&) { ADD_FAILURE(); }), Claim::Secondary);
  EXPECT_EQ(second.handed_over(), std::vector<Launch>{again});
  EXPECT_TRUE(received.empty());  // delivered through the first copy's main thread
  first_desktop.run_until_idle();
  EXPECT_EQ(received, std::vector<Launch>{again});

  ASSERT_TRUE(first.simulate_second_launch({{"q"}, "/c"}));
  first_desktop.run_until_idle();
  EXPECT_EQ(received.size(), 2u);
}

TEST(FakeSingleInstance, ClaimsCanFailAndTheSlotFreesWithItsHolder) {
  auto slot = FakeSingleInstance::make_slot();
  {
    // The inner scope destroys the holder, which has to free the slot for the next claim.
    FakeSingleInstance gone(slot);
    ASSERT_EQ(*gone.claim({}, {}), Claim::Primary);
  }
  FakeSingleInstance next(slot);
  next.fail_claims("lock unavailable");
  EXPECT_EQ(next.claim({}, {}).error_text(), "lock unavailable");
  next.fail_claims(std::nullopt);
  EXPECT_EQ(*next.claim({}, {}), Claim::Primary);
  EXPECT_TRUE(next.holds_instance());
}

TEST(FakeAutostart, RemembersStateAndInjectsFailures) {
  FakeAutostart a;
  EXPECT_FALSE(*a.is_enabled());
  ASSERT_TRUE(a.enable());
  EXPECT_TRUE(*a.is_enabled());
  a.fail_disable("registry locked");
  EXPECT_EQ(a.disable().error_text(), "registry locked");
  EXPECT_TRUE(a.enabled());  // a failed disable changes nothing
  a.fail_enable("denied");
  // Sets the state directly, so it adds nothing to the call counts checked below.
  a.set_enabled(false);
  EXPECT_FALSE(a.enable());
  EXPECT_FALSE(a.enabled());
  a.fail_query("unreadable");
  EXPECT_EQ(a.is_enabled().error_text(), "unreadable");
  // Failed calls count too: one enable succeeded and one was denied.
  EXPECT_EQ(a.enable_calls(), 2);
  EXPECT_EQ(a.disable_calls(), 1);
}

TEST(FakeHotkeys, PressAndReleaseOncePerHoldWithoutRepeat) {
  FakeHotkeys keys;
  const HotkeyCombo page_up{0, 0x21};
  ASSERT_TRUE(keys.register_hotkey(7, page_up));
  EXPECT_EQ(keys.register_hotkey(8, page_up).error_text(), "hotkey already registered");
  EXPECT_EQ(keys.register_hotkey(7, {kControl, 0x41}).error_text(), "hotkey id already registered");
  EXPECT_FALSE(keys.press({kShift, 0x22}));

  EXPECT_TRUE(keys.press(page_up));
  EXPECT_TRUE(keys.press(page_up));  // held: no second Pressed
  EXPECT_TRUE(keys.release(page_up));
  // The events are read only after the release. Had the repeated press queued anything, the second
  // read would give Pressed instead of Released.
  EXPECT_EQ(*keys.next_event(), (HotkeyEvent{7, HotkeyState::Pressed}));
  EXPECT_EQ(*keys.next_event(), (HotkeyEvent{7, HotkeyState::Released}));

  ASSERT_TRUE(keys.unregister_hotkey(7));
  EXPECT_FALSE(keys.unregister_hotkey(7));
  // Either order passes: next_event() is woken by the shutdown or finds the service already
  // closed.
  std::thread closer([&] { keys.shut_down(); });
  EXPECT_FALSE(keys.next_event());
  closer.join();
}

TEST(FakeHotkeys, ShutDownEndsTheStreamEvenWithEventsQueued) {
  FakeHotkeys keys;
  const HotkeyCombo page_up{0, 0x21};
  ASSERT_TRUE(keys.register_hotkey(7, page_up));
  ASSERT_TRUE(keys.press(page_up));
  keys.shut_down();
  keys.shut_down();
  EXPECT_EQ(keys.next_event().error_text(), "hotkey service closed");
  EXPECT_FALSE(keys.next_event());
}

TEST(FakeKeyboard, RebuildsTypedTextFromKeyDowns) {
  FakeKeyboard kb;
  auto unit = [](char16_t u, bool down) { return KeyEvent{KeyEvent::Kind::Unit, u, down}; };
  // "a", Enter, a surrogate pair (U+1F600), Tab, "é"
  ASSERT_TRUE(kb.send({unit(u'a', true),
                       unit(u'a', false),
                       {KeyEvent::Kind::Enter, 0, true},
                       {KeyEvent::Kind::Enter, 0, false}}));
  // Both halves go down before either comes up, so the text must be paired from key-downs alone:
  // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  ASSERT_TRUE(kb.send({unit(0xD83D, true),
                       unit(0xDE00, true),
                       unit(0xD83D, false),
                       unit(0xDE00, false),
                       {KeyEvent::Kind::Tab, 0, true},
                       unit(0x00E9, true)}));
  EXPECT_EQ(kb.typed_text(), "a\n\xF0\x9F\x98\x80\t\xC3\xA9");
  EXPECT_EQ(kb.batches().size(), 2u);
  kb.fail_sends("blocked by a secure desktop");
  EXPECT_FALSE(kb.send({unit(u'b', true)}));
  // A refused batch is not recorded.
  EXPECT_EQ(kb.batches().size(), 2u);
}

TEST(FakeCredentialStore, MissingIsAnAnswerNotAFailure) {
  FakeCredentialStore store;
  auto missing = store.read("session.Merlisk");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  EXPECT_EQ(*store.remove("session.Merlisk"), false);

  ASSERT_TRUE(store.write({"session.Merlisk", "session", "", {1, 2, 3}}));
  EXPECT_EQ(**store.read("session.Merlisk"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(*store.remove("session.Merlisk"), true);

  store.fail_reads("store unreachable");
  EXPECT_EQ(store.read("x").error_text(), "store unreachable");
}

TEST(FakeAudioInput, FeedsOnlyRunningCapturesOfTheDevice) {
  FakeAudioInput in;
  std::vector<std::size_t> sizes;
  auto stream = in.start_capture("Microphone", StreamConfig{48000, 2, SampleFormat::F32},
                                 [&](const AudioBlock& b) { sizes.push_back(b.f32.size()); }, {});
  ASSERT_TRUE(stream);
  // Block sizes count samples, not frames: 960 floats over 2 channels are 480 frames, 10 ms at
  // 48,000 Hz.
  EXPECT_TRUE(in.feed_f32("Microphone", std::vector<float>(960)));
  EXPECT_FALSE(in.feed_f32("Line In", std::vector<float>(4)));
  (*stream)->stop();
  EXPECT_FALSE(in.feed_f32("Microphone", std::vector<float>(2)));
  EXPECT_EQ(sizes, std::vector<std::size_t>{960});
  EXPECT_EQ(in.running(), 0u);
  EXPECT_EQ(in.default_config("USB Mic").error_text(), "device not available: USB Mic");
}

TEST(FakePlatform, OneHotkeyServiceAndItsFailure) {
  FakePlatform fake;
  Platform p = fake.platform();
  fake.fail_hotkeys("no hotkey service");
  EXPECT_EQ(p.create_hotkeys().error_text(), "no hotkey service");
  fake.fail_hotkeys(std::nullopt);
  auto a = p.create_hotkeys();
  auto b = p.create_hotkeys();
  ASSERT_TRUE(a);
  // Both calls hand out the same service, so a test can drive through the fake what the program
  // holds.
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(a->get(), fake.created_hotkeys().get());
}

TEST(FakeDialogs, ScriptedAnswersThenDefaults) {
  FakeDialogs d;
  d.answer_open_file(std::optional<std::vector<std::string>>({"/tmp/a.wav"}));
  EXPECT_EQ(**d.open_file({"Choose audio"}), std::vector<std::string>{"/tmp/a.wav"});
  // The single scripted answer is used up, so this call falls back to the default, no file chosen.
  EXPECT_EQ(*d.open_file({}), std::nullopt);
  EXPECT_EQ(*d.message({"Update", "Install?", MessageKind::Info, "Install", "Later"}), "Later");
  EXPECT_EQ(d.file_requests().size(), 2u);
}

}  // namespace
}  // namespace quorbel::platform
