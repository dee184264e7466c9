/*
 * Drives an EventBus whose sink is a recorder, so the tests can compare what was delivered, to
 * which window and callback, and in what order. Listeners belong to a window and an event name;
 * emit reaches those of all windows, emit_to those of one. Between page_opening and page_ready a
 * window's events are held back, and page_ready releases them to the listeners registered by then.
 * Closing a window drops its listeners and whatever was held for it.
 */
#include "web/event_bus.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace quorbel::web {
namespace {

struct Delivery {
  std::string label;
  std::uint64_t callback;
  std::string message;
  bool operator==(const Delivery&) const = default;
};

struct Recorder {
  // Held during each call of the sink, so deliveries from several threads could not corrupt the
  // list. The tests read the list without it, after the bus calls have returned.
  std::mutex mu;
  std::vector<Delivery> got;
  // The sink keeps a pointer to this recorder, so the recorder must outlive the bus; the tests
  // declare it first, and locals are destroyed in reverse order.
  PageSink sink() {
    return [this](const std::string& l, std::uint64_t c, const std::string& m) {
      std::lock_guard lock(mu);
      got.push_back({l, c, m});
    };
  }
};

TEST(EventBus, DeliversToEveryWindowsListenersAsEventIdPayload) {
  Recorder rec;
  EventBus bus(rec.sink());
  auto a = bus.listen("indicator", "recording-tick", 7);
  auto b = bus.listen("history", "recording-tick", 3);
  auto c = bus.listen("history", "mode-change", 4);
  ASSERT_TRUE(a && b && c);

  ASSERT_TRUE(bus.emit("recording-tick", R"({"level":0.3,"elapsed_ms":65432})"));
  // The callback number travels beside the message, while the id inside it is the one listen
  // returned. Deliveries follow the order of the listen calls.
  const std::vector<Delivery> expected{
      {"indicator", 7,
       R"({"event":"recording-tick","id":)" + std::to_string(*a) +
           R"(,"payload":{"level":0.3,"elapsed_ms":65432}})"},
      {"history", 3,
       R"({"event":"recording-tick","id":)" + std::to_string(*b) +
           R"(,"payload":{"level":0.3,"elapsed_ms":65432}})"},
  };
  EXPECT_EQ(rec.got, expected);

  rec.got.clear();
  ASSERT_TRUE(bus.emit_to("history", "mode-change", R"({"state":"transcribing"})"));
  ASSERT_TRUE(bus.emit_to("indicator", "mode-change",
                          R"({"state":"transcribing"})"));  // nobody listens there
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].label, "history");
  EXPECT_EQ(rec.got[0].callback, 4u);
}

TEST(EventBus, UnlistenAndClosedWindowsStopDeliveries) {
  Recorder rec;
  EventBus bus(rec.sink());
  auto a = bus.listen("history", "nav-to", 1);
  auto b = bus.listen("indicator", "nav-to", 2);
  ASSERT_TRUE(a && b);
  bus.unlisten("indicator", *a);  // another window's listener is not touched
  EXPECT_EQ(bus.listener_count("history", "nav-to"), 1u);
  bus.unlisten("history", *a);
  bus.window_closed("indicator");
  ASSERT_TRUE(bus.emit("nav-to", R"("settings")"));
  EXPECT_TRUE(rec.got.empty());
}

// A page that is opening has no listeners yet: what is sent meanwhile waits for it, in
// order, while other windows get it at once.
TEST(EventBus, EventsForAnOpeningPageWaitUntilItSaysItIsReady) {
  Recorder rec;
  EventBus bus(rec.sink());
  ASSERT_TRUE(bus.listen("indicator", "nav-to", 9));
  bus.page_opening("history");
  ASSERT_TRUE(bus.emit("nav-to", R"("settings")"));
  ASSERT_TRUE(bus.emit_to("history", "mode-change", R"({"state":"idle"})"));
  ASSERT_TRUE(bus.emit_to("indicator", "mode-change", "null"));  // not for the opening page
  auto nav = bus.listen("history", "nav-to", 1);
  auto mode = bus.listen("history", "mode-change", 2);
  ASSERT_TRUE(nav && mode);
  // Only the indicator's nav-to has gone out: registering the history listeners does not release
  // the held events, and the indicator has no mode-change listener.
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].label, "indicator");

  bus.page_ready("history");
  const std::vector<Delivery> expected{
      {"indicator", 9, R"({"event":"nav-to","id":1,"payload":"settings"})"},
      {"history", 1,
       R"({"event":"nav-to","id":)" + std::to_string(*nav) + R"(,"payload":"settings"})"},
      {"history", 2,
       R"({"event":"mode-change","id":)" + std::to_string(*mode) +
           R"(,"payload":{"state":"idle"}})"},
  };
  EXPECT_EQ(rec.got, expected);

  // Ready once: later events go straight through, a second ready sends nothing again.
  bus.page_ready("history");
  EXPECT_EQ(rec.got.size(), 3u);
  ASSERT_TRUE(bus.emit_to("history", "nav-to", R"("home")"));
  EXPECT_EQ(rec.got.size(), 4u);
}

TEST(EventBus, AnOpeningPageThatClosesOrNeverGetsReadyHoldsOnlyTheNewest) {
  Recorder rec;
  EventBus bus(rec.sink());
  bus.page_opening("history");
  ASSERT_TRUE(bus.emit("nav-to", R"("settings")"));
  // Closing discards the held settings event and ends the opening state, so the listen and
  // page_ready that follow have nothing to release.
  bus.window_closed("history");
  ASSERT_TRUE(bus.listen("history", "nav-to", 1));
  bus.page_ready("history");  // a page of a window that is no longer opening
  ASSERT_TRUE(rec.got.empty());

  bus.page_opening("indicator");
  // The bus holds 256 events and drops the oldest: of payloads 0 to 299 the first 300 - 256 = 44
  // are lost, so the release starts with 44 and ends with 299.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(bus.emit("recording-tick", std::to_string(i)));
  ASSERT_TRUE(bus.listen("indicator", "recording-tick", 5));
  bus.page_ready("indicator");
  ASSERT_EQ(rec.got.size(), 256u);
  EXPECT_NE(rec.got.front().message.find(R"("payload":44})"), std::string::npos)
      << rec.got.front().message;
  EXPECT_NE(rec.got.back().message.find(R"("payload":299})"), std::string::npos);
}

TEST(EventBus, RefusesBadNamesAndPayloads) {
  Recorder rec;
  EventBus bus(rec.sink());
  struct Case {
    std::string name;
    std::string payload;
    bool ok;
  };
  // Letters, "-", "/", ":" and "_" pass in a name; an empty name, a space or a dot does not. The
  // payload must be valid JSON, and a bare null is enough.
  const Case cases[] = {
      {"wiki-updated", R"("")", true},
      {"a/b:c_d", "null", true},
      {"", "null", false},
      {"has space", "null", false},
      {"bad.dot", "null", false},
      {"history-changed", "{not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.payload);
    EXPECT_EQ(bus.emit(c.name, c.payload).ok(), c.ok);
  }
  EXPECT_FALSE(bus.listen("history", "bad name", 1).ok());
}

}  // namespace
}  // namespace quorbel::web
