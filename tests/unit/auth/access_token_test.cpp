/*
 * Tests how a signed-in session yields access tokens, against a fake sign-in service, a fake
 * credential store and a clock moved by hand. A token is served from the cache while enough of its
 * life is left; otherwise the stored refresh token is exchanged for a new pair, and the new
 * refresh token is stored. The failure tests separate answers that leave the stored session alone
 * from those that end it. The last test overlaps several callers, which must share one request.
 */
#include "auth/access_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "auth/session_store.h"
#include "auth_fixture.h"
#include "test_env/wait_until.h"

namespace quorbel::auth {
namespace {

using Endpoint = test::FakeAuthService::Endpoint;
using namespace std::chrono_literals;

// A body that is not JSON or lacks the field throws, which gtest reports as a failure of the test.
std::string body_refresh_token(const test::RecordedRequest& r) {
  return nlohmann::json::parse(r.body).at("refresh_token").get<std::string>();
}

class AccessToken : public AuthFixture {
 protected:
  // A signed-in user whose cached token has `expires_in` seconds, with a refresh token
  // the service accepts.
  void sign_in_cached(std::uint64_t expires_in) {
    // The refresh token comes from the service itself, so a refresh will succeed. The access token
    // is a fixed text, so a test can tell the cached token from a refreshed one.
    const std::string refresh = service.issue_refresh_token("ann@example.com");
    ASSERT_TRUE(save_session(*state,
                             records::TokenResponse{"cached-access", refresh, expires_in,
                                                    records::TokenUser{"ann@example.com"}},
                             "")
                    .ok());
  }
};

TEST_F(AccessToken, CachedTokenIsHandedOutOnlyWhileMoreThanSixtySecondsRemain) {
  struct Case {
    std::uint64_t expires_in;
    std::chrono::milliseconds later;
    bool cached;
  };
  // The limit is strict and finer than a second. Of 3600 s, 3539 s later leaves 61 and the cache
  // serves; 3540 s later leaves 60 and a refresh is due. With 61 s, 999 ms later still leaves
  // 60.001 s.
  const Case cases[] = {
      {3600, 0ms, true}, {3600, 3539s, true}, {3600, 3540s, false}, {61, 0ms, true},
      {61, 999ms, true}, {61, 1s, false},     {60, 0ms, false},     {0, 0ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.expires_in << "s, " << c.later.count() << "ms later");
    // Saves a new session for each row, replacing whatever token the row before left in the cache.
    sign_in_cached(c.expires_in);
    fake.clock.advance(c.later);
    // The service keeps its requests across the rows, so only the difference counts.
    const std::size_t before = service.token_requests("refresh_token").size();
    auto token = session_token(*state);
    ASSERT_TRUE(token.ok()) << auth_error_debug(token.error());
    EXPECT_EQ(token.value() == "cached-access", c.cached);
    EXPECT_EQ(service.token_requests("refresh_token").size() - before, c.cached ? 0u : 1u);
    if (!c.cached) {
      // The new token must be one the service issued, not merely something other than the cached
      // text.
      EXPECT_TRUE(service.is_live_access_token(token.value()));
    }
  }
}

TEST_F(AccessToken, RefreshSendsTheNewestRefreshTokenAndStoresTheNextOne) {
  service.add_user("ann@example.com", "pw-Corr3ct-horse", "ann@example.com");
  // With a life of 120 s, the 61 s step in each round leaves 59 s, just under the limit, so each
  // round has to refresh.
  service.set_expires_in(120);
  auto first = auth_token_request(state->config(), "password",
                                  {{"email", "ann@example.com"}, {"password", "pw-Corr3ct-horse"}});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(save_session(*state, first.value(), "ann@example.com").ok());

  std::vector<std::string> sent;
  // Starts with the token from the sign-in. After three rounds it holds four tokens, in the order
  // they were issued.
  std::vector<std::string> issued{first.value().refresh_token};
  for (int round = 0; round < 3; ++round) {
    fake.clock.advance(61s);  // within 60 s of expiry
    auto token = session_token(*state);
    ASSERT_TRUE(token.ok());
    issued.push_back(service.latest_refresh_token());
    // The stored token must be replaced in each round; keeping the old one would make the next
    // refresh send a token already used.
    EXPECT_EQ(stored(), (records::StoredSession{issued.back(), "ann@example.com"}));
  }
  for (const auto& r : service.token_requests("refresh_token"))
    sent.push_back(body_refresh_token(r));
  // Three requests sent the first three tokens, each exactly once and in order; the fourth is
  // stored but not yet sent.
  EXPECT_EQ(sent, std::vector<std::string>(issued.begin(), issued.end() - 1));
  EXPECT_TRUE(capture.contains("INFO merlisk::auth: access token refreshed"));
}

TEST_F(AccessToken, TokenRequestIsAPostWithTheKeyAndASortedJsonBody) {
  store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
  ASSERT_TRUE(refresh_session(*state).ok());
  const auto requests = service.token_requests("refresh_token");
  ASSERT_EQ(requests.size(), 1u);
  const test::RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/auth/v1/token");
  EXPECT_EQ(r.header("apikey"), kTestApiKey);
  // The service is given the key in its own header, and a refresh carries no Authorization header.
  EXPECT_EQ(r.header("Authorization"), std::nullopt);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Compared as text and not as parsed JSON, so extra fields or spaces would fail too.
  EXPECT_EQ(r.body, R"({"refresh_token":")" + body_refresh_token(r) + R"("})");
}

TEST_F(AccessToken, FailedRefreshesKeepTheStoredSessionAndGiveTheirTexts) {
  const std::string kTrouble = "the sign-in service is having trouble — try again in a moment";
  const std::string kNetwork = "couldn't reach the sign-in service — check your connection";
  struct Case {
    std::string name;
    std::optional<test::Reply> reply;  // none: the service answers for itself
    std::function<void()> arrange;
    // The position of the alternative within AuthError, so changing the order of those types means
    // changing this table. Position 3 is Api, which also carries the status.
    std::size_t error_index;  // AuthError alternative
    std::string text;         // api_access_token's
    std::string log;          // a line the capture must hold ("" for none)
  };
  auto reply = [](int status, std::string body, std::string type = "application/json") {
    test::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
  };
  test::Reply slow = reply(200, "{}");
  // Ten times the 300 ms limit set for this row below, so the request runs out of time before the
  // answer arrives.
  slow.delay = 3s;
  // Three outcomes are told apart: a refusal reads as not signed in, a 429 or 503 as trouble at
  // the service, and an answer that is late or can't be used as a connection problem. A 200
  // without a user counts among the last, although its tokens are there.
  const Case cases[] = {
      // Refusals that say nothing of the token: the session may still be good.
      {"400", reply(400, R"({"error":"unsupported_grant_type"})"), nullptr, 0,
       "not signed in — open Settings to sign in",
       R"(WARN merlisk::auth: auth token request rejected status=400 text="{\"error\":\"unsupported_grant_type\"}")"},
      {"401", reply(401, R"({"message":"Invalid API key"})"), nullptr, 0,
       "not signed in — open Settings to sign in", "auth token request rejected status=401"},
      {"503", reply(503, "<html>down</html>", "text/html"), nullptr, 3, kTrouble,
       R"(WARN merlisk::auth: auth token request failed status=503 text="<html>down</html>")"},
      {"429", reply(429, ""), nullptr, 3, kTrouble, "auth token request failed status=429"},
      {"no user", reply(200, R"({"access_token":"a","refresh_token":"r","expires_in":5})"), nullptr,
       2, kNetwork, ""},
      {"not json", reply(200, "<html>ok</html>", "text/html"), nullptr, 2, kNetwork, ""},
      {"too slow", slow, [&] {}, 2, kNetwork, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
    if (c.arrange) c.arrange();
    // One reply is scripted for one request. The second call further down needs its own, or the
    // service would answer for itself and the refresh could succeed.
    if (c.reply) service.script(Endpoint::Refresh, {*c.reply});
    const auto before = stored();
    if (c.name == "too slow") {
      // A short limit of its own, so the case does not wait out the real one.
      AuthConfig quick = config();
      quick.request_timeout = 300ms;
      // A separate state with the short limit, on the same credential store and clock, so stored()
      // still shows what it did to the session.
      AuthState impatient(fake.credentials, fake.clock, quick);
      auto token = session_token(impatient);
      ASSERT_FALSE(token.ok());
      EXPECT_EQ(token.error().index(), c.error_index);
      service.script(Endpoint::Refresh, {*c.reply});
      auto text = api_access_token(impatient);
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error_text(), c.text);
      EXPECT_EQ(stored(), before);
      continue;
    }
    auto token = session_token(*state);
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().index(), c.error_index) << auth_error_debug(token.error());
    if (c.error_index == 3) {
      // Rows that expect Api must be named by their HTTP status, since the name is parsed as the
      // number to compare.
      EXPECT_EQ(std::get<Api>(token.error()).status, std::stoi(c.name));
    }
    EXPECT_EQ(stored(), before);
    // A failed refresh must leave nothing in the cache, or the next caller would be handed a token
    // that was never granted.
    EXPECT_EQ(state->cache().get(), std::nullopt);
    // The next caller tries again and fails the same way, under the same text.
    if (c.reply) service.script(Endpoint::Refresh, {*c.reply});
    auto text = api_access_token(*state);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error_text(), c.text);
    if (!c.log.empty()) {
      EXPECT_TRUE(capture.contains(c.log)) << c.log;
    }
  }
}

// A refresh token the service plainly calls dead ends the session as a sign-out does, so
// Settings offers the sign-in every dictation asks for; the pages hear of it.
TEST_F(AccessToken, ARefreshTokenTheServiceRejectsEndsTheStoredSession) {
  struct Case {
    std::string name;
    std::optional<test::Reply> reply;  // none: the service answers for itself
    // Whether the stored session must be gone afterwards and the callback called.
    bool ended;
  };
  auto reply = [](int status, std::string body) {
    test::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    return r;
  };
  // Neither the status nor the text decides alone. A 401 ends the session with "invalid_grant" but
  // not with "Invalid API key", while 429 and 500 keep it even though their bodies name a dead
  // token.
  const Case cases[] = {
      // The service's own answer to a token used twice.
      {"already used", std::nullopt, true},
      {"invalid_grant", reply(401, R"({"error":"invalid_grant"})"), true},
      {"not found code",
       reply(
           400,
           R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})"),
       true},
      {"expired text", reply(403, R"({"msg":"Refresh token expired"})"), true},
      {"other 4xx", reply(400, R"({"error":"unsupported_grant_type"})"), false},
      {"key refused", reply(401, R"({"message":"Invalid API key"})"), false},
      {"too many requests", reply(429, R"({"error":"invalid_grant"})"), false},
      {"server fault naming the token",
       reply(500, R"({"msg":"Invalid Refresh Token: Already Used"})"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stale: the service no longer knows it, and answers "Invalid Refresh Token: Already Used".
    store_session(c.reply ? service.issue_refresh_token("ann@example.com") : "refresh-stale",
                  "ann@example.com");
    if (c.reply) service.script(Endpoint::Refresh, {*c.reply});
    // Declared before the state whose callback refers to it, so it is destroyed after that state.
    int ended = 0;
    AuthConfig watched = config();
    watched.session_ended = [&ended] { ++ended; };
    // Uses the fixture's store and clock but a configuration with the callback, so stored() sees
    // the same session.
    AuthState watched_state(fake.credentials, fake.clock, watched);
    const auto before = stored();

    auto token = session_token(watched_state);
    ASSERT_FALSE(token.ok());
    // The callback must come exactly once when the session ends, and not at all when it is kept.
    EXPECT_EQ(ended, c.ended ? 1 : 0);
    if (c.ended) {
      EXPECT_TRUE(std::holds_alternative<NotSignedIn>(token.error()))
          << auth_error_debug(token.error());
      EXPECT_EQ(stored(), std::nullopt);
      EXPECT_EQ(signed_in_email(watched_state), std::nullopt);
      // The next dictation is told to sign in, and asks the service nothing more.
      const std::size_t asked = service.requests().size();
      EXPECT_EQ(api_access_token(watched_state).error_text(),
                "not signed in — open Settings to sign in");
      // With the session gone from the store, the call must end before reaching the service.
      EXPECT_EQ(service.requests().size(), asked);
    } else {
      // When the session is kept, both the stored refresh token and the email shown as signed in
      // must be untouched.
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(signed_in_email(watched_state), "ann@example.com");
    }
  }
}

// A sign-in that lands while the refresh of the old session is out is not undone by the
// old session's rejection.
TEST_F(AccessToken, ARejectionOfAReplacedSessionLeavesTheNewOne) {
  store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
  test::Reply refused;
  refused.status = 400;
  refused.body =
      R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})";
  refused.content_type = "application/json";
  // Held back long enough for the new sign-in to land first.
  refused.delay = 1s;
  service.script(Endpoint::Refresh, {refused});
  const std::size_t asked = service.requests().size();
  // The async policy forces a thread of its own. Without it the call could be put off until get(),
  // and the wait for its request would run out.
  auto refreshing = std::async(std::launch::async, [&] { return session_token(*state); });
  // The request must be out, carrying the old token, before the new session is stored; otherwise
  // the refresh could pick up the new one and the test would prove nothing.
  ASSERT_TRUE(service.wait_for_requests(asked + 1, 10s));
  store_session("refresh-new", "bob@example.com");
  // The caller whose token was refused still gets an error. Only the stored session is spared,
  // since it is no longer the one that was sent.
  ASSERT_FALSE(refreshing.get().ok());
  EXPECT_EQ(stored(), (records::StoredSession{"refresh-new", "bob@example.com"}));
}

TEST_F(AccessToken, NoSessionOrAFailingStoreEndsBeforeAnyRequest) {
  EXPECT_TRUE(std::holds_alternative<NotSignedIn>(session_token(*state).error()));
  EXPECT_EQ(api_access_token(*state).error_text(), "not signed in — open Settings to sign in");
  // A store that can't be read gets a text of its own, so it is not mistaken for being signed out.
  fake.credentials.fail_reads("Platform secure storage failure: locked");
  EXPECT_EQ(api_access_token(*state).error_text(),
            "keyring error: Platform secure storage failure: locked");
  // Covers both parts: neither the missing session nor the failing store may lead to a request.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(AccessToken, RefreshTakesTheAnswersEmailOrKeepsTheStoredOne) {
  struct Case {
    std::optional<std::string> answer_email;
    std::string expected;
  };
  // With no email in the answer, the stored one has to survive the refresh.
  const Case cases[] = {{"new@example.com", "new@example.com"}, {std::nullopt, "old@example.com"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    service.add_user("user@example.com", "pw-Sec0nd-horse", c.answer_email);
    // A refresh token that the service maps to the scripted account's answer.
    auto signed_in =
        auth_token_request(state->config(), "password",
                           {{"email", "user@example.com"}, {"password", "pw-Sec0nd-horse"}});
    ASSERT_TRUE(signed_in.ok());
    // Stored under an address that differs from the sign-in's and from the answer's, so the check
    // shows which of them was kept.
    store_session(signed_in.value().refresh_token, "old@example.com");
    ASSERT_TRUE(refresh_session(*state).ok());
    EXPECT_EQ(stored()->email, c.expected);
    EXPECT_EQ(cmd_auth_status(*state), c.expected);
  }
}

TEST_F(AccessToken, OverlappingRefreshesShareOneRequest) {
  store_session(service.issue_refresh_token("ann@example.com"), "ann@example.com");
  // Holds back the answers, so the first refresh stays in flight while the others arrive.
  service.hold_token_answers(true);
  constexpr int kCallers = 5;
  // Filled with errors up front, so a caller that wrote nothing would fail the checks. Each thread
  // writes only its own element and the vector does not grow, so no lock is needed.
  std::vector<AuthResult<std::string>> results(kCallers, AuthResult<std::string>(NotSignedIn{}));
  std::vector<std::thread> callers;
  callers.emplace_back([&] { results[0] = refresh_session(*state); });
  // The first caller's request must have reached the service before the others start, so that it
  // is the one they join.
  ASSERT_TRUE(service.wait_for_requests(1, test::deadline(5s)));
  for (int i = 1; i < kCallers; ++i) {
    // Callers 1 and 3 force a refresh, 2 and 4 just ask for a token. With nothing cached, both
    // ways must end up waiting for the same request. The index is captured by value because the
    // loop changes it.
    callers.emplace_back(
        [&, i] { results[i] = i % 2 ? refresh_session(*state) : session_token(*state); });
  }
  // Answered only once every other caller has joined the request in flight.
  EXPECT_TRUE(test::wait_until(
      [&] {
        const auto lines = capture.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                 return l.find("waiting for the token refresh in flight") != std::string::npos;
               }) == kCallers - 1;
      },
      "the other callers to join the refresh in flight"));
  // Checked while the answer is still held, when all five callers are waiting.
  EXPECT_EQ(service.token_requests("refresh_token").size(), 1u);
  service.hold_token_answers(false);
  // Joined before the results are read, which makes the threads' writes visible here.
  for (std::thread& t : callers) t.join();

  EXPECT_EQ(service.token_requests("refresh_token").size(), 1u);
  for (const auto& r : results) {
    ASSERT_TRUE(r.ok()) << auth_error_debug(r.error());
    // Every caller gets the very same token, not just some valid one.
    EXPECT_EQ(r.value(), results[0].value());
  }
  // The flight is over: the next forced refresh makes a request of its own.
  ASSERT_TRUE(refresh_session(*state).ok());
  EXPECT_EQ(service.token_requests("refresh_token").size(), 2u);
}

}  // namespace
}  // namespace quorbel::auth
