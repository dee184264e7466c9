/*
 * Drives a PageHost between a fake desktop and fake dialogs, looking only at what crosses its
 * edges. Page calls go in through page_call and come back through a reply callback, which call()
 * turns into an Answer. Broadcasts go in through the desktop and come out as its recorded
 * deliveries. The fixture's options supply one command, run tasks inline and make update downloads
 * fail, so the fixture's tests need neither a second thread nor a network.
 */
#include "web/page_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_platform/fake_desktop.h"
#include "fake_platform/fake_dialogs.h"

namespace quorbel::web {
namespace {

// The count starts at 0, so a missing answer and a doubled one both differ from the 1 the tests
// expect.
struct Answer {
  int count = 0;
  bool ok = false;
  std::string body;
};

class PageHostTest : public ::testing::Test {
 protected:
  PageHostTest() : host_(desktop_, dialogs_, options()) {}

  PageHostOptions options() {
    PageHostOptions o;
    o.own_origin = "quorbel://app";
    o.commands = [](const std::string& name, const std::string&, const Caller& caller,
                    Reply reply) {
      // Other names are declined with false, leaving `reply` untouched.
      if (name != "cmd_twice") return false;
      // A handler that answers twice: the page hears the first answer only.
      reply.resolve(nlohmann::json(caller.label).dump());
      // If this one got through, count would be 2 and ok would have turned false.
      reply.reject("second answer");
      return true;
    };
    // Running the task before returning lets call() read its result at once; a task run later
    // would write to an Answer that is gone.
    o.spawn = [](std::function<void()> task) { task(); };
    o.update_fetch = [](const std::string&, std::size_t,
                        const std::function<void(std::size_t)>&) -> Result<std::string> {
      return error("offline");
    };
    return o;
  }

  Answer call(const std::string& command, const std::string& args,
              const std::string& origin = "quorbel://app") {
    Answer a;
    // The callback holds `a` by reference, so the reply has to arrive before page_call returns.
    host_.page_call({"history", origin, command, args, [&a](bool ok, std::string body) {
                       ++a.count;
                       a.ok = ok;
                       a.body = std::move(body);
                     }});
    return a;
  }

  // The fakes stand before host_ so that they are built first and destroyed last: the host
  // attaches to the desktop when built and detaches in its destructor.
  platform::FakeDesktop desktop_;
  platform::FakeDialogs dialogs_;
  PageHost host_;
};

TEST_F(PageHostTest, AttachesToTheDesktopAndServesThePagesWithTheirPolicy) {
  EXPECT_EQ(desktop_.web_view_host(), &host_);
  const auto page = host_.serve("/history.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type.substr(0, 9), "text/html");
  EXPECT_NE(page.content_security_policy.find("script-src 'self'"), std::string::npos);
  EXPECT_NE(page.body.find("<title>Quorbel</title>"), std::string::npos);
}

TEST_F(PageHostTest, EachCallIsAnsweredOnceAndOnlyTheOwnOriginReachesTheCommands) {
  const Answer own = call("cmd_twice", "{}");
  EXPECT_EQ(own.count, 1);
  EXPECT_TRUE(own.ok);
  EXPECT_EQ(own.body, R"("history")");

  const Answer foreign = call("cmd_twice", "{}", "");
  EXPECT_EQ(foreign.count, 1);
  EXPECT_FALSE(foreign.ok);
  EXPECT_EQ(foreign.body, "Command cmd_twice not allowed by ACL");

  // The updater's commands are the host's too.
  const Answer update = call("plugin:updater|check", "{}");
  EXPECT_EQ(update.count, 1);
  EXPECT_FALSE(update.ok);
}

TEST_F(PageHostTest,
       BroadcastsToAnOpeningPageWaitForItsReadyThenReachListenersUntilTheWindowCloses) {
  desktop_.place("history", {0, 0});
  ASSERT_TRUE(desktop_.build_window({.label = "history", .page = "/history.html"}));
  // Sent while the new page is still registering its listeners: held for it.
  ASSERT_TRUE(desktop_.broadcast("nav-to", R"("settings")"));
  // The number 7 is the page's handler id, which comes back below as the delivery's callback.
  ASSERT_TRUE(call("plugin:event|listen", R"({"event":"nav-to","handler":7})").ok);
  // Listening alone does not release the held broadcast; the ready call does.
  EXPECT_TRUE(desktop_.deliveries().empty());
  ASSERT_TRUE(call("plugin:event|ready", "{}").ok);
  ASSERT_EQ(desktop_.deliveries().size(), 1u);
  EXPECT_EQ(desktop_.deliveries()[0].label, "history");
  EXPECT_EQ(desktop_.deliveries()[0].callback, 7u);
  // The broadcast payload is JSON text, quotes included, so it parses to the plain string
  // settings.
  EXPECT_EQ(nlohmann::json::parse(desktop_.deliveries()[0].message)["payload"], "settings");

  ASSERT_TRUE(desktop_.close_window("history"));
  EXPECT_EQ(host_.events().listener_count("history", "nav-to"), 0u);
  ASSERT_TRUE(desktop_.broadcast("nav-to", R"("settings")"));
  // Still the one delivery from before: the broadcast succeeded but found no listener.
  EXPECT_EQ(desktop_.deliveries().size(), 1u);
}

TEST(PageHost, DetachesFromTheDesktopWhenDestroyed) {
  platform::FakeDesktop desktop;
  platform::FakeDialogs dialogs;
  {
    PageHost host(desktop, dialogs, PageHostOptions{});
    EXPECT_EQ(desktop.web_view_host(), &host);
  }
  EXPECT_EQ(desktop.web_view_host(), nullptr);
  // With no host attached, a broadcast still reports success.
  EXPECT_TRUE(desktop.broadcast("nav-to", "null"));
}

}  // namespace
}  // namespace quorbel::web
