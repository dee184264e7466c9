/*
 * Sends page calls through an InvokeRouter wired to a fake desktop, fake dialogs and a small
 * command dispatcher, and checks both the answers and the side effects. A call carries a command
 * name, JSON arguments and a caller made of origin and window label; the router checks permission,
 * handles plugin commands and passes other names to the dispatcher. The helper call() turns the
 * reply callbacks into a plain result. The fixture is built afresh for each test, and its logs
 * show what really got through.
 */
#include "web/invoke_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "fake_platform/fake_desktop.h"
#include "fake_platform/fake_dialogs.h"
#include "web/manifest.h"

namespace quorbel::web {
namespace {

struct Outcome {
  // Stays false if neither callback ran, which tells a call left unanswered from one that failed.
  bool answered = false;
  bool ok = false;
  std::string text;  // result JSON or error text
};

class RouterTest : public ::testing::Test {
 protected:
  // The bus and the fakes are declared before router_, so they exist when its constructor receives
  // them and are destroyed after it. The task runner executes each task at once on the calling
  // thread, so no test has to wait. The bus and the router each get a sink that writes to the same
  // delivery log.
  RouterTest()
      : permissions_(PermissionTable::program_grants()),
        bus_(sink()),
        router_(
            permissions_, dispatcher(), bus_, resources_, desktop_, dialogs_,
            [](std::function<void()> task) { task(); }, sink(), std::string(kAppOrigin),
            [this] { desktop_.restart(); }) {
    desktop_.set_primary_monitor(platform::Monitor{2880, 1.5});
    desktop_.place("indicator", {700, 24});
    desktop_.place("history", {0, 0});
  }

  PageSink sink() {
    return [this](const std::string& label, std::uint64_t cb, const std::string& m) {
      deliveries_.push_back(label + "#" + std::to_string(cb) + " " + m);
    };
  }
  CommandHandler dispatcher() {
    return [this](const std::string& name, const std::string& args, const Caller& caller,
                  Reply reply) {
      // Returning false declares the name unknown and leaves the reply unused; the "cmd_nope" case
      // expects a "not found" answer from the router.
      if (name != "cmd_get_settings" && name != "cmd_cancel_recording") return false;
      // Logged with the caller's window, so a test can show that a refused call never got this
      // far.
      commands_.push_back(name + " " + args + " from " + caller.label);
      reply.resolve(name == "cmd_get_settings" ? R"({"theme":"system"})" : "null");
      return true;
    };
  }

  Outcome call(const std::string& name, const std::string& args, const std::string& label,
               std::string origin = std::string(kAppOrigin)) {
    Outcome out;
    // Both callbacks write to a local by reference, so they must run before this function returns;
    // a later reply would write to a dead variable. The inline task runner makes the answers
    // arrive in time.
    router_.invoke(name, args, Caller{std::move(origin), label},
                   Reply{[&](std::string r) {
                           out = {true, true, std::move(r)};
                         },
                         [&](std::string e) {
                           out = {true, false, std::move(e)};
                         }});
    return out;
  }

  PermissionTable permissions_;
  std::vector<std::string> deliveries_;
  std::vector<std::string> commands_;
  EventBus bus_;
  ResourceTable resources_;
  platform::FakeDesktop desktop_;
  platform::FakeDialogs dialogs_;
  InvokeRouter router_;
};

TEST_F(RouterTest, DecidesEachCallByKindOriginAndWindow) {
  struct Case {
    std::string name;
    std::string args;
    std::string label;
    std::string origin;
    bool ok;
    std::string text;
  };
  const std::string own(kAppOrigin);
  // Permission depends on command, window and origin together: set_position is granted to the
  // indicator but not to history, and a foreign origin is refused even a command its window may
  // use. Names that get past this but have no handler are "not found". The last set_position cases
  // are permitted and fail on their arguments: logical coordinates, 1e300, and -3000000000, which
  // is below the 32-bit minimum of -2147483648.
  const Case cases[] = {
      {"plugin:window|set_position", R"({"value":{"Physical":{"x":715,"y":24}}})", "indicator", own,
       true, "null"},
      {"plugin:window|set_position", R"({"value":{"Physical":{"x":1,"y":2}}})", "history", own,
       false, "Command plugin:window|set_position not allowed by ACL"},
      {"plugin:window|outer_position", "{}", "history", own, true, R"({"x":0,"y":0})"},
      {"plugin:window|scale_factor", "{}", "indicator", own, true, "1.5"},
      {"plugin:window|set_size", R"({"value":{"Physical":{"width":1,"height":2}}})", "indicator",
       own, false, "Command plugin:window|set_size not allowed by ACL"},
      {"cmd_get_settings", "{}", "history", own, true, R"({"theme":"system"})"},
      {"cmd_cancel_recording", "{}", "indicator", own, true, "null"},
      {"cmd_get_settings", "{}", "history", "http://evil.example", false,
       "Command cmd_get_settings not allowed by ACL"},
      {"cmd_get_settings", "{}", "history", "http://quorbel.localhost.evil.example", false,
       "Command cmd_get_settings not allowed by ACL"},
      {"plugin:window|outer_position", "{}", "indicator", "https://evil.example", false,
       "Command plugin:window|outer_position not allowed by ACL"},
      {"cmd_nope", "{}", "history", own, false, "Command cmd_nope not found"},
      {"plugin:menu|new", "{}", "history", own, false, "Command plugin:menu|new not found"},
      {"plugin:fs|read_file", "{}", "history", own, false,
       "Command plugin:fs|read_file not allowed by ACL"},
      {"plugin:window|set_position", R"({"value":{"Logical":{"x":1,"y":2}}})", "indicator", own,
       false,
       "invalid args for command plugin:window|set_position: expected value {Physical: {x, y}}"},
      {"plugin:window|set_position", R"({"value":{"Physical":{"x":1e300,"y":2}}})", "indicator",
       own, false,
       "invalid args for command plugin:window|set_position: expected value {Physical: {x, y}}"},
      {"plugin:window|set_position", R"({"value":{"Physical":{"x":1,"y":-3000000000}}})",
       "indicator", own, false,
       "invalid args for command plugin:window|set_position: expected value {Physical: {x, y}}"},
      {"plugin:event|listen", "[1]", "indicator", own, false,
       "invalid args for command plugin:event|listen: the arguments are not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.label + " at " + c.origin);
    auto out = call(c.name, c.args, c.label, c.origin);
    ASSERT_TRUE(out.answered);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.text, c.text);
  }
  // Only the allowed move reached the window, and only the allowed commands ran.
  EXPECT_EQ(desktop_.positions(), (std::map<std::string, platform::PhysicalPosition>{
                                      {"history", {0, 0}}, {"indicator", {715, 24}}}));
  // The foreign-origin attempts at cmd_get_settings are absent, so they were refused before
  // dispatch.
  EXPECT_EQ(commands_, (std::vector<std::string>{"cmd_get_settings {} from history",
                                                 "cmd_cancel_recording {} from indicator"}));
}

TEST_F(RouterTest, ListenedEventsReachThePageAndUnlistenStopsThem) {
  // The result text is the listener id as bare JSON, so it can be spliced into the expected
  // message and the unlisten arguments.
  auto id = call("plugin:event|listen",
                 R"({"event":"mode-change","target":{"kind":"Any"},"handler":12})", "indicator");
  ASSERT_TRUE(id.ok) << id.text;
  ASSERT_TRUE(bus_.emit("mode-change", R"({"state":"transcribing"})"));
  ASSERT_EQ(deliveries_.size(), 1u);
  EXPECT_EQ(deliveries_[0], "indicator#12 {\"event\":\"mode-change\",\"id\":" + id.text +
                                ",\"payload\":{\"state\":\"transcribing\"}}");

  auto missing = call("plugin:event|listen", R"({"event":"mode-change"})", "indicator");
  EXPECT_EQ(missing.text,
            "invalid args for command plugin:event|listen: missing required key handler");

  EXPECT_TRUE(call("plugin:event|unlisten", R"({"event":"mode-change","eventId":)" + id.text + "}",
                   "indicator")
                  .ok);
  ASSERT_TRUE(bus_.emit("mode-change", R"({"state":"transcribing"})"));
  EXPECT_EQ(deliveries_.size(), 1u);
}

TEST_F(RouterTest, WholeNumberArgumentsTakeOnlyWholeNumbersThatFit) {
  struct Case {
    std::string handler;
    bool ok;
  };
  // 12.0 is accepted because its value is whole. The last number is 2^64, one more than an
  // unsigned 64-bit integer can hold, written with ".0" so that it is parsed as floating point.
  const Case cases[] = {
      {"12", true},    {"12.0", true},   {"12.5", false},
      {"-1.5", false}, {"1e300", false}, {"18446744073709551616.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    auto out = call("plugin:event|listen", R"({"event":"mode-change","handler":)" + c.handler + "}",
                    "indicator");
    EXPECT_EQ(out.ok, c.ok) << out.text;
    if (!c.ok) {
      EXPECT_EQ(out.text,
                "invalid args for command plugin:event|listen: wrong type for key handler");
    }
  }
  // The two accepted calls count separately although both name handler 12; the refused ones
  // registered nothing.
  EXPECT_EQ(bus_.listener_count("indicator", "mode-change"), 2u);
}

TEST_F(RouterTest, ResourceHandlesBelongToTheirWindow) {
  const auto rid = resources_.add("history", std::make_shared<int>(5));
  const std::string args = R"({"rid":)" + std::to_string(rid) + "}";
  // This attempt must fail without closing the handle, or the owner's own close below would fail
  // as well.
  auto foreign = call("plugin:resources|close", args, "indicator");
  EXPECT_FALSE(foreign.ok);
  EXPECT_EQ(foreign.text, "resource id " + std::to_string(rid) + " is invalid");
  EXPECT_TRUE(call("plugin:resources|close", args, "history").ok);
  EXPECT_FALSE(call("plugin:resources|close", args, "history").ok);  // already closed
}

TEST_F(RouterTest, DialogsPassTheirOptionsAndAnswers) {
  // One answer is prepared, for the first open dialog. With "multiple" false the page gets a
  // single JSON string, not an array; the second open call finds no answer left and reports null.
  dialogs_.answer_open_file(std::optional(std::vector<std::string>{"/home/u/talk.mp3"}));
  auto one = call(
      "plugin:dialog|open",
      R"({"options":{"multiple":false,"filters":[{"name":"Audio","extensions":["mp3","wav"]}]}})",
      "history");
  EXPECT_EQ(one.text, R"("/home/u/talk.mp3")");
  ASSERT_EQ(dialogs_.file_requests().size(), 1u);
  ASSERT_EQ(dialogs_.file_requests()[0].filters.size(), 1u);
  EXPECT_EQ(dialogs_.file_requests()[0].filters[0].extensions,
            (std::vector<std::string>{"mp3", "wav"}));

  EXPECT_EQ(call("plugin:dialog|open", R"({"options":{}})", "history").text, "null");  // cancelled

  auto pressed = call(
      "plugin:dialog|message",
      R"({"message":"Install 0.2.0?","title":"Update","okButtonLabel":"Install","cancelButtonLabel":"Later"})",
      "history");
  // Set after the first message call has already been answered, so it serves the next one.
  dialogs_.answer_message(std::string("Install"));
  EXPECT_EQ(pressed.text, R"("Later")");  // unanswered: the fake presses cancel
  auto installed =
      call("plugin:dialog|message",
           R"({"message":"Install 0.2.0?","okButtonLabel":"Install","cancelButtonLabel":"Later"})",
           "history");
  EXPECT_EQ(installed.text, R"("Install")");
  ASSERT_EQ(dialogs_.message_requests().size(), 2u);
  EXPECT_EQ(dialogs_.message_requests()[0].cancel_label, "Later");
  EXPECT_EQ(dialogs_.message_requests()[0].ok_label, "Install");
}

// A dialog belongs to the window that asked for it, and never goes without a title (the
// desktop would show the process's name).
TEST_F(RouterTest, DialogsBelongToTheCallersWindowAndAlwaysHaveATitle) {
  struct Case {
    std::string options;
    std::string title;
  };
  // A title given by the page wins; otherwise the fallback depends on whether one file, several
  // files or a folder is asked for.
  const Case cases[] = {
      {R"({"title":"Pick a recording"})", "Pick a recording"},
      {R"({})", "Choose a file"},
      {R"({"multiple":true})", "Choose files"},
      {R"({"directory":true})", "Choose a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    (void)call("plugin:dialog|open", R"({"options":)" + c.options + "}", "history");
    // No answer is prepared, so only the request matters. The log grows with each case, and back()
    // is the request just made.
    ASSERT_FALSE(dialogs_.file_requests().empty());
    EXPECT_EQ(dialogs_.file_requests().back().title, c.title);
    EXPECT_EQ(dialogs_.file_requests().back().parent, "history");
  }
  (void)call("plugin:dialog|message", R"({"message":"Saved."})", "history");
  ASSERT_EQ(dialogs_.message_requests().size(), 1u);
  EXPECT_EQ(dialogs_.message_requests()[0].title, "Quorbel");
  EXPECT_EQ(dialogs_.message_requests()[0].parent, "history");
}

}  // namespace
}  // namespace quorbel::web
