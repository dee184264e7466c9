/*
 * Drives sign-in and sign-up against a fake auth service and then looks at what an attempt left
 * behind: the answer to the caller, the credential store, the cached session and the log. A test
 * that needs a known user or a special answer sets it up before making the call. The rows of a
 * table share the fixture's state, so later rows run on what earlier ones left. The cmd_ functions
 * are checked by their error text, sign_in_with_password and sign_up by the AuthError variant.
 */
#include "auth/password_sign_in.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/access_token.h"
#include "auth/session_store.h"
#include "auth_fixture.h"

namespace quorbel::auth {
namespace {

using Endpoint = test::FakeAuthService::Endpoint;

test::Reply reply(int status, std::string body, std::string type = "application/json") {
  test::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

using PasswordSignIn = AuthFixture;

TEST_F(PasswordSignIn, SignInStoresTheSessionAndStatusGivesTheEmail) {
  struct Case {
    std::string typed;                        // the e-mail as the page sent it
    std::optional<std::string> answer_email;  // the service's user e-mail
    std::string expected;
  };
  // With no e-mail in the service's answer, the second row's typed text becomes the session's
  // e-mail, outer blanks and capitals included. Trimming or lower-casing it on the way would break
  // both the expected value and the request body.
  const Case cases[] = {
      {"ann@example.com", "ann@example.com", "ann@example.com"},
      {"  Bob@Example.com ", std::nullopt, "  Bob@Example.com "},  // sent and kept as typed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    service.add_user(c.typed, "pw-Tr0ub4dor-3", c.answer_email);
    auto email = cmd_login(*state, c.typed, "pw-Tr0ub4dor-3");
    ASSERT_TRUE(email.ok()) << email.error_text();
    EXPECT_EQ(*email, c.expected);
    EXPECT_EQ(cmd_auth_status(*state), c.expected);
    EXPECT_EQ(stored(), (records::StoredSession{service.latest_refresh_token(), c.expected}));
    auto token = session_token(*state);
    ASSERT_TRUE(token.ok());
    EXPECT_TRUE(service.is_live_access_token(token.value()));
    EXPECT_TRUE(capture.contains("INFO merlisk::auth: signed in as " + c.expected));

    // Both rows use the same service, so during the second row the list can still hold the first
    // one's request; back() picks the one just made.
    const auto sent = service.token_requests("password");
    ASSERT_FALSE(sent.empty());
    // dump() writes no blanks and nlohmann::json sorts its keys, so this pins the exact bytes
    // sent, email ahead of password.
    EXPECT_EQ(sent.back().body,
              nlohmann::json({{"email", c.typed}, {"password", "pw-Tr0ub4dor-3"}}).dump());
  }
}

TEST_F(PasswordSignIn, FailedSignInsStoreNothingAndGiveTheirTexts) {
  service.add_user("ann@example.com", "pw-Tr0ub4dor-3", "ann@example.com");
  struct Case {
    std::string name;
    std::string password;
    std::optional<test::Reply> scripted;
    std::string text;
  };
  // The first row is left to the fake service's own password check. The scripted rows use the
  // right password, so only the answer can fail them. A 200 without tokens yields no session and
  // gets the same text as a lost connection.
  const Case cases[] = {
      {"wrong password", "pw-wr0ng-guess", std::nullopt, "invalid email or password"},
      {"401", "pw-Tr0ub4dor-3", reply(401, "{}"), "invalid email or password"},
      {"500", "pw-Tr0ub4dor-3", reply(500, "<h1>oops</h1>", "text/html"),
       "the sign-in service is having trouble — try again in a moment"},
      {"answer without tokens", "pw-Tr0ub4dor-3", reply(200, R"({"user":{"email":"a"}})"),
       "couldn't reach the sign-in service — check your connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scripted) service.script(Endpoint::Password, {*c.scripted});
    auto email = cmd_login(*state, "ann@example.com", c.password);
    ASSERT_FALSE(email.ok());
    EXPECT_EQ(email.error_text(), c.text);
    EXPECT_TRUE(fake.credentials.entries().empty());
    EXPECT_EQ(cmd_auth_status(*state), std::nullopt);
  }
  // A service that cannot be reached at all.
  AuthConfig gone = config();
  // Nothing is expected to listen on loopback port 1, so the failure comes from connecting and no
  // HTTP status is involved.
  gone.auth_base_url = "http://127.0.0.1:1";
  AuthState nowhere(fake.credentials, fake.clock, gone);
  auto unreachable = sign_in_with_password(nowhere, "ann@example.com", "pw-Tr0ub4dor-3");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(std::holds_alternative<Network>(unreachable.error()));
}

// The service accepts this password; the failed write of the session is enough to fail the whole
// command.
TEST_F(PasswordSignIn, StoreRefusingTheSessionFailsTheSignIn) {
  service.add_user("ann@example.com", "pw-Tr0ub4dor-3", "ann@example.com");
  fake.credentials.fail_writes("Platform secure storage failure: Access is denied.");
  auto email = cmd_login(*state, "ann@example.com", "pw-Tr0ub4dor-3");
  ASSERT_FALSE(email.ok());
  EXPECT_EQ(email.error_text(),
            "keyring error: Platform secure storage failure: Access is denied.");
  // A token left here would make the program look signed in until its next start, with no stored
  // session to resume from.
  EXPECT_EQ(state->cache().get(), std::nullopt);
}

using SignUp = AuthFixture;

TEST_F(SignUp, CreatedAccountIsSignedInLikeAPasswordSignIn) {
  auto email = cmd_signup(*state, "new@example.com", "pw-N3w-account");
  ASSERT_TRUE(email.ok()) << email.error_text();
  EXPECT_EQ(*email, "new@example.com");
  EXPECT_EQ(cmd_auth_status(*state), "new@example.com");
  EXPECT_EQ(stored(), (records::StoredSession{service.latest_refresh_token(), "new@example.com"}));
  EXPECT_TRUE(
      capture.contains("INFO merlisk::auth: account created and signed in as new@example.com"));

  // Exactly one request means the session comes from the sign-up answer itself, with no password
  // sign-in after it. The size is asserted because requests[0] is read below.
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/auth/v1/signup");
  EXPECT_EQ(requests[0].header("apikey"), kTestApiKey);
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].body, R"({"email":"new@example.com","password":"pw-N3w-account"})");
}

TEST_F(SignUp, RefusalsGiveTheAnswersReasonOrTheFixedText) {
  struct Case {
    std::string name;
    test::Reply answer;
    std::string text;
  };
  // The reason is taken from msg, then message, then error_description; a plain error member is
  // passed over. A msg that is present decides even when it is unusable: {"msg":7,"message":"m"}
  // gives the fixed text, not "m", and an empty msg gives an empty text.
  const Case cases[] = {
      {"msg", reply(422, R"({"msg":"x","message":"m","error_description":"d"})"), "x"},
      {"error_description", reply(400, R"({"error":"e","error_description":"z"})"), "z"},
      {"message", reply(400, R"({"message":"m","error_description":"d"})"), "m"},
      {"html 500", reply(500, "<html><body>Internal error</body></html>", "text/html"),
       "could not create account"},
      {"msg not a string", reply(422, R"({"msg":7,"message":"m"})"), "could not create account"},
      {"msg null", reply(422, R"({"msg":null,"message":"m"})"), "could not create account"},
      {"empty msg", reply(422, R"({"msg":""})"), ""},
      {"array", reply(400, R"(["msg"])"), "could not create account"},
      {"bare string", reply(400, R"("msg")"), "could not create account"},
      {"no known member", reply(400, R"({"code":400})"), "could not create account"},
      {"empty body", reply(503, ""), "could not create account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.script(Endpoint::Signup, {c.answer});
    auto email = sign_up(*state, "new@example.com", "pw-N3w-account");
    ASSERT_FALSE(email.ok());
    ASSERT_TRUE(std::holds_alternative<Api>(email.error()));
    EXPECT_EQ(std::get<Api>(email.error()).status, c.answer.status);
    EXPECT_EQ(auth_error_message(email.error()), c.text);
    // The log carries the answer's body even where the user sees only the fixed text, so the cause
    // of a refusal can still be found.
    EXPECT_TRUE(capture.contains(
        "WARN merlisk::auth: signup rejected status=" + std::to_string(c.answer.status) +
        " text=" + log::debug_quote(c.answer.body)));
  }
  // One check after the loop is enough: the test removes no entry, so a stray write by an earlier
  // row would still show.
  EXPECT_TRUE(fake.credentials.entries().empty());
}

TEST_F(SignUp, UnreachableServiceIsANetworkError) {
  AuthConfig gone = config();
  gone.auth_base_url = "http://127.0.0.1:1";
  AuthState nowhere(fake.credentials, fake.clock, gone);
  auto email = sign_up(nowhere, "new@example.com", "pw-N3w-account");
  ASSERT_FALSE(email.ok());
  EXPECT_TRUE(std::holds_alternative<Network>(email.error()));
  EXPECT_EQ(auth_error_message(email.error()),
            "couldn't reach the sign-in service — check your connection");
}

TEST_F(SignUp, AnswerHeldForConfirmationStoresNothing) {
  // The answer describes a user but has no tokens, so despite its status 200 there is no session
  // to store.
  service.script(
      Endpoint::Signup,
      {reply(200, R"({"id":"u1","email":"new@example.com","confirmation_sent_at":"x"})")});
  auto email = cmd_signup(*state, "new@example.com", "pw-N3w-account");
  ASSERT_FALSE(email.ok());
  EXPECT_EQ(email.error_text(), "couldn't reach the sign-in service — check your connection");
  EXPECT_TRUE(fake.credentials.entries().empty());
}

TEST_F(SignUp, LoggedAnswerBodiesAreCapped) {
  // 6 + 5000 + 7 = 5013 characters, far above the 600 that the logged field has to stay under,
  // quotes included.
  const std::string page = "<html>" + std::string(5000, 'x') + "</html>";
  service.script(Endpoint::Signup, {reply(502, page, "text/html")});
  ASSERT_FALSE(sign_up(*state, "new@example.com", "pw-N3w-account").ok());
  const auto events = capture.events();
  ASSERT_FALSE(events.empty());
  // The rejection has to be the last event logged, and the order of its fields counts: status at
  // 0, the quoted body at 1.
  const auto& fields = events.back().fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>("status", "502")));
  EXPECT_LT(fields[1].second.size(), 600u);
  EXPECT_TRUE(fields[1].second.starts_with("\"<html>xxx"));
}

}  // namespace
}  // namespace quorbel::auth
