/*
 * Tests Google sign-in from the proof key up to the stored session. The proof key functions are
 * checked on their own, then the callback listener is driven over raw loopback connections, and
 * last the whole sign-in runs with a fake browser. Both sides of a connection block, so the
 * listener tests usually run serve() on one thread and exchange() on another, and join them
 * through futures. In the full sign-in the browser's visit runs on its own thread while the
 * sign-in waits for the callback. Ports and wait limit reach an AuthState through config(), so
 * they must be set before it is built.
 */
#include "auth/google_sign_in.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "auth/callback_listener.h"
#include "auth/session_store.h"
#include "auth_fixture.h"
#include "listener_fixture.h"
#include "loopback_client_os.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/http_client.h"
#include "support/loopback_socket.h"
#include "support/unique_fd.h"
#include "test_env/wait_until.h"

namespace quorbel::auth {
namespace {

using namespace std::chrono_literals;
using Endpoint = test::FakeAuthService::Endpoint;

// A listener on 127.0.0.1 on a port the system picks, so that the port counts as taken.
class PortHolder {
 public:
  // Port 0 lets the system choose, and the number is then read back from the socket. The
  // descriptor is a member so that the port stays taken as long as the holder lives. On a failure
  // port() gives 0.
  PortHolder() {
    auto listening = net::listen_on_loopback(0, 1);
    EXPECT_TRUE(listening.ok()) << listening.error_text();
    if (!listening) return;
    fd_ = std::move(*listening);
    auto p = net::local_port(fd_.get());
    EXPECT_TRUE(p.ok()) << p.error_text();
    port_ = p.value_or(0);
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// A free port: taken by a listener, then let go again.
std::uint16_t free_port() {
  PortHolder holder;
  // The number is copied out before the holder is destroyed and its listener closed.
  return holder.port();
}

bool can_listen_on(std::uint16_t port) {
  // The opened listener is a temporary that ends with this statement, so asking does not itself
  // keep the port taken.
  return CallbackListener::open_first(std::vector<std::uint16_t>{port}).has_value();
}

// A raw client: connects, sends `bytes` and ends its side, then reads until the server
// closes. A silent client (given `connected`, set once the connection stands) sends
// nothing and keeps its side open.
std::string exchange(std::uint16_t port, std::string bytes,
                     std::promise<void>* connected = nullptr) {
  const int fd = test::os::connect_loopback(port);
  if (fd < 0) return "(no connection)";
  if (connected) {
    // Tells the test that the connection stands before this thread blocks in reading, so the test
    // can fix the order in which connections arrive.
    connected->set_value();
  } else {
    test::os::send_bytes(fd, bytes);
    // Ending the sending side tells the listener that no more will come. With empty `bytes` it
    // sees a connection that closes at once, not a silent one.
    test::os::end_sending(fd);
  }
  std::string answer = test::os::receive_to_end(fd);
  test::os::close_socket(fd);
  return answer;
}

std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST(ProofKey, VerifierIsSixtyFourCharactersOfTheAlphabetAndFresh) {
  std::set<char> seen;
  std::set<std::string> verifiers;
  // 300 verifiers of 64 characters make 19,200 draws, about 290 for each of the 66 characters. A
  // missing character therefore points to a faulty draw, not to bad luck.
  for (int i = 0; i < 300; ++i) {
    auto v = random_verifier(kVerifierLength);
    ASSERT_TRUE(v.ok());
    ASSERT_EQ(v->size(), 64u);
    for (char c : *v) {
      ASSERT_NE(kVerifierAlphabet.find(c), std::string_view::npos) << c;
      seen.insert(c);
    }
    verifiers.insert(*v);
  }
  EXPECT_EQ(seen.size(), 66u);  // 19,200 draws reach every character
  EXPECT_EQ(verifiers.size(), 300u);
}

TEST(ProofKey, ChallengeIsUnpaddedBase64UrlOfSha256) {
  const crypto::Sha256Digest abc = crypto::sha256("abc");
  EXPECT_EQ(crypto::base64url_nopad(abc), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Chosen for the two characters that differ from plain base64 and for each length of the last
  // group. 0xFB splits into 111110 and 11 filled up to 110000, that is 62 and 48, or "-w". Two
  // 0xFF bytes give 63, 63 and 60, or "__8". Three bytes fill a group exactly.
  const Case cases[] = {{{}, ""}, {{0xFB}, "-w"}, {{0xFF, 0xFF}, "__8"}, {{'f', 'o', 'o'}, "Zm9v"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(crypto::base64url_nopad(c.bytes), c.text);
  }
  const std::string challenge = code_challenge("dBjftJeZ4CVP-mJ92K9qXhbQ1oJY5QmW8jSMjV6Kz7k");
  EXPECT_EQ(challenge, "W57yX9R6rT_Vrn4PYdaYXOLYbkSjJJNlOwoGC5LjML0");
  // A SHA-256 digest has 256 bits; at 6 bits a character that takes 43 characters without padding.
  EXPECT_EQ(challenge.size(), 43u);
}

TEST(ProofKey, AuthorizeAddressCarriesTheChallengeAndTheEncodedRedirect) {
  // The colons and slashes of the redirect are escaped, so the whole address travels as one query
  // value.
  EXPECT_EQ(authorize_url("https://id.example", "CH", "http://127.0.0.1:43918/callback"),
            "https://id.example/auth/v1/authorize?provider=google&flow_type=pkce&code_challenge=CH"
            "&code_challenge_method=s256&redirect_to=http%3A%2F%2F127.0.0.1%3A43918%2Fcallback");
}

TEST_F(Listener, OnlyAGetOfTheCallbackEndsTheWait) {
  const std::string signed_in = page_answer(kSignedInPage);
  // The answers are pinned by size; the 78 of the signed-in page is also the Content-Length
  // expected below.
  EXPECT_EQ(kNotFoundAnswer.size(), 45u);
  EXPECT_EQ(kSignedInPage.size(), 78u);
  EXPECT_EQ(kCancelledPage.size(), 73u);
  EXPECT_EQ(signed_in,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 78\r\n"
            "Connection: close\r\n\r\n" +
                std::string(kSignedInPage));

  struct Case {
    std::string request;
    std::string answer;
  };
  const Case strays[] = {
      {get("/favicon.ico"), std::string(kNotFoundAnswer)},
      {"POST /callback?code=x HTTP/1.1\r\n\r\n", std::string(kNotFoundAnswer)},
      {get("/?code=x"), std::string(kNotFoundAnswer)},
      {get("/callbackx?code=x"), std::string(kNotFoundAnswer)},
      {"", std::string(kNotFoundAnswer)},  // connects and closes at once
      {"\x16\x03\x01\x02\x00garbage", std::string(kNotFoundAnswer)},
  };
  // One serve() call covers all the strays and the real callback after them, which shows that a
  // stray is answered without ending the wait.
  auto served = std::async(std::launch::async, [&] { return serve(); });
  for (const Case& c : strays) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(exchange(port, c.request), c.answer);
  }
  EXPECT_EQ(exchange(port, get("/callback?code=c0de-Xy&state=s")), signed_in);
  auto code = served.get();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), "c0de-Xy");
}

TEST_F(Listener, CallbackWithAnErrorShowsTheCancelledPage) {
  // An error ends the sign-in even when its value is empty, and it takes precedence over a code in
  // the same request, here a malformed one.
  for (const std::string target : {"/callback?error=access_denied&error_description=no",
                                   "/callback?error=", "/callback?code=ab%00cd&error=x"}) {
    SCOPED_TRACE(target);
    // A cancelled callback ends serve(), so each target needs a new call on the same listener.
    auto served = std::async(std::launch::async, [&] { return serve(); });
    EXPECT_EQ(exchange(port, get(target)), page_answer(kCancelledPage));
    auto code = served.get();
    ASSERT_FALSE(code.ok());
    EXPECT_TRUE(std::holds_alternative<OauthCancelled>(code.error()));
  }
}

// Any web page can send the browser to the loopback port: a callback that the service
// did not make (no code, no error) is refused and the sign-in goes on waiting for the
// real one.
TEST_F(Listener, CallbackWithNeitherCodeNorErrorIsRefusedAndTheSignInWaits) {
  // In the second entry "codes" must not pass for "code". The last one gives its length
  // explicitly, since a string made from the bare literal would end at the NUL.
  const std::string refusals[] = {
      get("/callback"),
      get("/callback?state=x&codes=1"),
      // Only the first 4096 bytes are examined: a code beyond them is not seen.
      get("/callback?pad=" + std::string(5000, 'p') + "&code=late"),
      // A code holding NUL, escaped or raw, is malformed: it never reaches the token request.
      get("/callback?code=ab%00cd"),
      get(std::string("/callback?code=ab\0cd", 19)),
  };
  EXPECT_EQ(kBadRequestAnswer, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  // As with the strays, a single serve() has to outlast every refusal.
  auto served = std::async(std::launch::async, [&] { return serve(); });
  for (const std::string& r : refusals) {
    SCOPED_TRACE(r.substr(0, 40));
    EXPECT_EQ(exchange(port, r), kBadRequestAnswer);
  }
  // Still waiting: the service's own callback is the one that counts.
  EXPECT_EQ(exchange(port, get("/callback?code=real")), page_answer(kSignedInPage));
  auto code = served.get();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), "real");
}

TEST_F(Listener, SilentConnectionIsDroppedAndTheNextOneServed) {
  // The first limit is for the whole wait, the second for reading from one connection. After 200
  // ms the silent client gets the not-found answer, well within the 10 s.
  auto served = std::async(std::launch::async, [&] { return serve(10s, 200ms); });
  std::promise<void> connected;
  auto silent = std::async(std::launch::async, [&] { return exchange(port, "", &connected); });
  // Makes sure the silent connection is there before the callback connects.
  connected.get_future().wait();
  EXPECT_EQ(silent.get(), kNotFoundAnswer);
  EXPECT_EQ(exchange(port, get("/callback?code=after")), page_answer(kSignedInPage));
  auto code = served.get();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), "after");
}

// Silent connections each keep their own read time-out, far beyond the wait limit here,
// yet the callback arriving beside them is answered at once.
TEST_F(Listener, SilentConnectionsDoNotHoldBackTheCallback) {
  constexpr int kSilent = 5;
  std::vector<std::promise<void>> connected(kSilent);
  std::vector<std::future<std::string>> silent;
  // Each thread holds a reference to its promise, so the vector gets its full size at the start
  // and must not grow afterwards.
  for (auto& c : connected) {
    silent.push_back(std::async(std::launch::async, [&] { return exchange(port, "", &c); }));
  }
  // The port is already listening, so the system completes these connections before serve() runs,
  // and they stand in line ahead of the callback.
  for (auto& c : connected) c.get_future().wait();
  // If connections were read one after another, the first silent one would take 60 s and the 3 s
  // limit would end the wait without a code.
  auto served = std::async(std::launch::async, [&] { return serve(3s, 60s); });
  auto callback =
      std::async(std::launch::async, [&] { return exchange(port, get("/callback?code=beside")); });
  auto code = served.get();
  listener.reset();  // ends every connection still waiting, answered or not
  EXPECT_EQ(callback.get(), page_answer(kSignedInPage));
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), "beside");
  // Closed without an answer: their read time-out never ran out, so they do not get the not-found
  // page.
  for (auto& s : silent) EXPECT_EQ(s.get(), "");
}

// More silent connections than are served at once: the oldest give way, and the
// callback still gets through.
TEST_F(Listener, FullSetGivesWayToTheNewestConnection) {
  auto served = std::async(std::launch::async, [&] { return serve(10s, 60s); });
  // At least ten connections have to give way whatever the limit is. serve() already runs here, so
  // it takes them in as they arrive.
  const int kSilent = static_cast<int>(kCallbackConnectionLimit) + 10;
  std::vector<std::promise<void>> connected(kSilent);
  std::vector<std::future<std::string>> silent;
  for (auto& c : connected) {
    silent.push_back(std::async(std::launch::async, [&] { return exchange(port, "", &c); }));
  }
  for (auto& c : connected) c.get_future().wait();
  auto callback =
      std::async(std::launch::async, [&] { return exchange(port, get("/callback?code=newest")); });
  auto code = served.get();
  // Closes the silent connections still held; without it their clients could go on reading until
  // the 60 s are over.
  listener.reset();
  EXPECT_EQ(callback.get(), page_answer(kSignedInPage));
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), "newest");
  // Those pushed out by newer ones and those closed at the end look alike to the client: no bytes
  // at all.
  for (auto& s : silent) EXPECT_EQ(s.get(), "");
}

TEST_F(Listener, LimitEndsTheWaitAndClosesAConnectionUnanswered) {
  std::promise<void> connected;
  auto silent = std::async(std::launch::async, [&] { return exchange(port, "", &connected); });
  connected.get_future().wait();
  // Called on this thread, since only the silent client has to run beside it. The 300 ms limit
  // comes before the 5 s read time-out, so the result is a time-out and the client gets nothing,
  // where a read time-out would have brought it the not-found answer.
  auto code = serve(300ms, 5s);
  ASSERT_FALSE(code.ok());
  EXPECT_TRUE(std::holds_alternative<OauthTimeout>(code.error()));
  EXPECT_EQ(silent.get(), "");
}

// Runs the whole sign-in against the fake service. The base set-up calls config() once the object
// is complete, so this override is used and sees the default ports and wait. A test that changes
// either one must build a new AuthState, because the one from the set-up was made with the old
// values.
class GoogleSignIn : public AuthFixture {
 protected:
  AuthConfig config() override {
    AuthConfig c = AuthFixture::config();
    c.callback_ports = ports;
    c.callback_wait = wait;
    return c;
  }

  // Makes the fake browser act like a real one: it asks the loopback page for its icon,
  // then opens the authorize page and follows the service's redirect to the callback.
  void browser_follows_redirect(bool favicon_first) {
    fake.browser.set_on_open([this, favicon_first](const std::string& url) {
      // Runs on its own thread so that the open call returns and the sign-in can go on to serve
      // the callback this visit ends in. The address is copied because the thread may outlast the
      // call.
      browsing = std::async(std::launch::async, [url, favicon_first] {
        Visit visit{url, {}, {}};
        const std::string marker = "redirect_to=";
        const std::string encoded = url.substr(url.find(marker) + marker.size());
        const std::string port = encoded.substr(encoded.find("%3A", 10) + 3, 5);
        if (favicon_first) {
          http::Request icon{.url = "http://127.0.0.1:" + port + "/favicon.ico"};
          auto r = http::send(icon);
          // -1 stands for a request that got no answer, so it cannot be mistaken for a status.
          visit.favicon_status = r.ok() ? r->status : -1;
        }
        // With redirects followed, the final body is the page the callback listener gave, or the
        // transport's error text.
        http::Request page{.url = url, .timeout = test::deadline(10s), .follow_redirects = true};
        auto r = http::send(page);
        visit.final_body = r.ok() ? r->body : r.error_text();
        return visit;
      });
    });
  }

  struct Visit {
    std::string url;
    long favicon_status = 0;
    std::string final_body;
  };

  // Port 0 lets the system pick, so tests that do not care about the port cannot collide on a
  // fixed one.
  std::vector<std::uint16_t> ports{0};
  std::chrono::milliseconds wait = test::deadline(10s);
  // get() empties the future, so valid() tells whether a visit was started and not yet collected.
  std::future<Visit> browsing;
};

TEST_F(GoogleSignIn, CodeIsExchangedWithTheVerifierAndTheSessionStored) {
  struct Case {
    std::optional<std::string> google_email;
    std::string expected;
  };
  // An account without an address still signs in; its email is then the empty string in the
  // result, the status and the stored session.
  const Case cases[] = {{"gail@example.com", "gail@example.com"}, {std::nullopt, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    service.set_google_email(c.google_email);
    browser_follows_redirect(true);
    auto email = cmd_login_with_google(*state, fake.browser);
    ASSERT_TRUE(email.ok()) << email.error_text();
    EXPECT_EQ(*email, c.expected);
    const Visit visit = browsing.get();
    EXPECT_EQ(visit.favicon_status, 404);
    EXPECT_EQ(visit.final_body, kSignedInPage);

    EXPECT_EQ(cmd_auth_status(*state), c.expected);
    EXPECT_EQ(stored(), (records::StoredSession{service.latest_refresh_token(), c.expected}));
    EXPECT_TRUE(capture.contains("INFO merlisk::auth: signed in with Google as " + c.expected));

    // The exchange: grant "pkce", the code from the redirect and a verifier whose
    // challenge went to the authorize page (the fake refuses any other).
    const auto exchanges = service.token_requests("pkce");
    // The service keeps the exchanges of both cases, so the last one is this case's.
    ASSERT_FALSE(exchanges.empty());
    const nlohmann::json body = nlohmann::json::parse(exchanges.back().body);
    EXPECT_TRUE(exchanges.back().body.starts_with(R"({"auth_code":"code-)"));
    const std::string verifier = body.at("code_verifier");
    EXPECT_EQ(verifier.size(), 64u);
    const std::string opened = fake.browser.opened().back();
    // The challenge is worked out again from the verifier sent in the exchange and must be the one
    // in the address opened earlier. The "&" at each end makes the whole value match, not just a
    // part.
    EXPECT_NE(opened.find("&code_challenge=" + code_challenge(verifier) + "&"), std::string::npos);
    EXPECT_TRUE(opened.starts_with(service.base_url() +
                                   "/auth/v1/authorize?provider=google&flow_type=pkce"));
  }
}

TEST_F(GoogleSignIn, TakenPortIsSkippedAndTheRedirectNamesTheNextOne) {
  PortHolder taken;
  // Picked while the first port is held, so the two differ.
  const std::uint16_t next = free_port();
  ports = {taken.port(), next};
  // Built again because the set-up's state still has the default port list.
  state = std::make_shared<AuthState>(fake.credentials, fake.clock, config());
  browser_follows_redirect(false);
  auto email = sign_in_with_google(*state, fake.browser);
  ASSERT_TRUE(email.ok()) << auth_error_debug(email.error());
  EXPECT_NE(browsing.get().url.find("redirect_to=http%3A%2F%2F127.0.0.1%3A" + std::to_string(next) +
                                    "%2Fcallback"),
            std::string::npos);
  EXPECT_TRUE(can_listen_on(next));  // closed again
}

TEST_F(GoogleSignIn, AllPortsTakenFailsAtOnceWithoutABrowser) {
  // All four listeners stay open to the end of the test, so no port in the list can be had.
  PortHolder a, b, c, d;
  ports = {a.port(), b.port(), c.port(), d.port()};
  state = std::make_shared<AuthState>(fake.credentials, fake.clock, config());
  auto email = sign_in_with_google(*state, fake.browser);
  ASSERT_FALSE(email.ok());
  EXPECT_EQ(auth_error_message(email.error()),
            "couldn't open the sign-in window — no free local port");
  // The ports are tried before the browser opens and before the service is asked for anything.
  EXPECT_TRUE(fake.browser.opened().empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(GoogleSignIn, FailuresFreeThePortAtOnceAndStoreNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string text;
  };
  // The order matters, as the cases share one fake browser. The first removes the open handler, so
  // no callback comes and the wait runs out. The second makes opening fail. The third lifts that
  // failure, follows the redirect and has the service refuse the code with a 400.
  const Case cases[] = {
      {"no callback in time", [&] { fake.browser.set_on_open(nullptr); },
       "Google sign-in timed out — try again"},
      {"browser does not start",
       [&] { fake.browser.fail_opens("No application is associated with the address"); },
       "couldn't reach the sign-in service — check your connection"},
      {"exchange refused",
       [&] {
         fake.browser.fail_opens(std::nullopt);
         browser_follows_redirect(false);
         test::Reply refused;
         refused.status = 400;
         refused.body = R"({"error":"invalid_grant"})";
         service.script(Endpoint::Pkce, {refused});
       },
       "invalid email or password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh port for each case, with the port and the short wait set before the AuthState that
    // reads them.
    const std::uint16_t port = free_port();
    ports = {port};
    wait = test::deadline(300ms);
    AuthState quick(fake.credentials, fake.clock, config());
    c.arrange();
    auto email = sign_in_with_google(quick, fake.browser);
    ASSERT_FALSE(email.ok());
    EXPECT_EQ(auth_error_message(email.error()), c.text);
    // Checked as soon as the sign-in returns, while the AuthState still lives: the port must be
    // free by then, not only after clean-up.
    EXPECT_TRUE(can_listen_on(port));
    EXPECT_TRUE(fake.credentials.entries().empty());
    // Only the last case starts a visit; its thread is joined here.
    if (browsing.valid()) browsing.get();
  }
}

}  // namespace
}  // namespace quorbel::auth
