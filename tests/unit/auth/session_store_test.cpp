/*
 * Follows a session from the slot variable to a credential name, through the UTF-16 secret, into
 * the store and the cache, and back out through load, status and sign-out. The order of the two
 * places matters: saving must not touch the cache when the store refuses, while signing out
 * empties the cache even when the store fails. Status can answer from the store when the cache is
 * empty. Other tests pin the error texts and the configuration taken from the environment. The
 * SessionStore tests share the fixture's one AuthState and fake store, and several build on
 * entries saved by their own earlier steps.
 */
#include "auth/session_store.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/auth_error.h"
#include "auth/credential_entry.h"
#include "auth_fixture.h"
#include "test_env/page_event_log.h"
#include "test_env/scoped_env.h"

namespace quorbel::auth {
namespace {

// expires_in is a lifetime in seconds, not a point in time. Without an e-mail the answer still has
// a user, just one whose e-mail is absent, which is what sends save_session to its fallback.
records::TokenResponse answer(std::string access, std::string refresh, std::uint64_t expires_in,
                              std::optional<std::string> email) {
  return records::TokenResponse{std::move(access), std::move(refresh), expires_in,
                                records::TokenUser{std::move(email)}};
}

using test::ScopedEnv;

TEST(SessionAccount, SlotIsTrimmedAndBlankOrInvalidSlotsMeanTheDefault) {
  struct Case {
    const char* slot;  // null: unset
    std::string account;
    std::string target;
  };
  // Only outer blanks go, so "a b" keeps its inner one. A slot that is unset, blank or not valid
  // UTF-8 shares the plain "session" account; any other becomes a suffix, as " 2 " gives
  // "session-2".
  const Case cases[] = {
      {nullptr, "session", "session.Merlisk"},
      {"", "session", "session.Merlisk"},
      {"   ", "session", "session.Merlisk"},
      {" 2 ", "session-2", "session-2.Merlisk"},
      {"\u00A0work\u3000", "session-work", "session-work.Merlisk"},  // Unicode blanks
      {"a b", "session-a b", "session-a b.Merlisk"},
      {"\xFF", "session", "session.Merlisk"},  // not text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot ? c.slot : "(unset)");
    const std::string account = session_account_for(c.slot);
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(credential_target(account), c.target);
  }
}

TEST(CredentialSecret, IsUtf16LittleEndianWithoutTerminatorAndRoundTrips) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> bytes;
  };
  // The low byte comes first: é is U+00E9, stored as E9 00. For U+1F600, subtracting 0x10000
  // leaves 0xF600; its upper ten bits 0x3D make the high surrogate D83D and its lower ten 0x200
  // the low one DE00, hence 3D D8 00 DE.
  const Case cases[] = {
      {"", {}},
      {"a{", {'a', 0, '{', 0}},
      {"é", {0xE9, 0x00}},
      {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}},  // U+1F600 as a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto encoded = encode_secret(c.text);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(*encoded, c.bytes);
    auto decoded = decode_secret(c.bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, c.text);
  }
}

TEST(CredentialSecret, RefusesTextsBeyondTheStoreLimitAndBytesThatAreNotUtf16) {
  // The limit is on encoded bytes: 1280 letters take 2560 and just fit, 1281 take 2562.
  EXPECT_TRUE(encode_secret(std::string(1280, 'x')).ok());
  auto long_text = encode_secret(std::string(1281, 'x'));
  ASSERT_FALSE(long_text.ok());
  EXPECT_EQ(long_text.error_text(),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  // Characters beyond the BMP take two code units each: 640 of them fill the limit.
  std::string wide;
  // 641 characters at four bytes each make 2564, one character over the limit.
  for (int i = 0; i < 641; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(encode_secret(wide).ok());

  // Decoding is strict: a broken sequence is an error, never a replacement character, so a damaged
  // secret can't pass for a different text. Every second byte is the high one, so {0x3D, 0xD8} is
  // the unit D83D.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {'a'},                 // odd length
      {0x3D, 0xD8},          // high surrogate at the end
      {0x3D, 0xD8, 'a', 0},  // high surrogate without its low half
      {0x00, 0xDE, 'a', 0},  // lone low surrogate
  };
  for (const auto& bytes : bad) {
    SCOPED_TRACE(bytes.size());
    auto decoded = decode_secret(bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error_text(), "Data is not UTF-8 encoded");
  }
}

TEST(AuthErrorText, EveryVariantHasItsUserTextAndDebugForm) {
  struct Case {
    AuthError error;
    std::string message;
    std::string debug;
  };
  // The user text of Network is fixed and its detail shows only in the debug form. Api's message
  // reaches the user as it is, with the status in the debug form alone, and Keyring's detail
  // appears in both, after a prefix for the user.
  const Case cases[] = {
      {NotSignedIn{}, "not signed in", "NotSignedIn"},
      {InvalidCredentials{}, "invalid email or password", "InvalidCredentials"},
      {Network{"Couldn't connect to server"},
       "couldn't reach the sign-in service — check your connection",
       "Network(\"Couldn't connect to server\")"},
      {Api{503, "busy"}, "busy", "Api { status: 503, message: \"busy\" }"},
      {Keyring{"Platform secure storage failure: denied"},
       "keyring error: Platform secure storage failure: denied",
       "Keyring(\"Platform secure storage failure: denied\")"},
      {OauthCancelled{}, "Google sign-in was cancelled", "OauthCancelled"},
      {OauthTimeout{}, "Google sign-in timed out — try again", "OauthTimeout"},
      {OauthNoPort{}, "couldn't open the sign-in window — no free local port", "OauthNoPort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(auth_error_message(c.error), c.message);
    EXPECT_EQ(auth_error_debug(c.error), c.debug);
  }
}

TEST(ProgramAuthState, TheBuiltInServiceOverTheGivenStoreAndClock) {
  // Declared before the state so that the store, the clock and the page log outlive it; locals are
  // destroyed in reverse order.
  platform::FakePlatform fake;
  test::PageEventLog pages;
  const std::shared_ptr<AuthState> first =
      program_auth_state(fake.credentials, fake.clock, pages.events(), AuthConfig{});
  ASSERT_TRUE(first);
  const AuthConfig& c = first->config();
  EXPECT_EQ(c.auth_base_url, kAuthBaseUrl);
  EXPECT_EQ(c.auth_api_key, kAuthApiKey);
  EXPECT_EQ(c.callback_ports, (std::vector<std::uint16_t>{43918, 43919, 43920, 43921}));
  EXPECT_EQ(c.callback_wait, std::chrono::seconds(180));
  EXPECT_EQ(c.request_timeout, std::chrono::seconds(15));
  // Addresses are compared because the state must work on the caller's own store and clock, not on
  // copies.
  EXPECT_EQ(&first->credentials(), &fake.credentials);
  EXPECT_EQ(&first->clock(), &fake.clock);
  EXPECT_TRUE(pages.sent().empty());
}

// The installed program can be pointed at another sign-in service, as at another backend;
// the program's session takes it from there, and its end of a session reaches the pages.
TEST(ProgramAuthState, TheEnvironmentNamesTheSignInServiceAndItsKey) {
  struct Case {
    const char* name;
    const char* url;  // null: unset
    const char* key;
    std::string want_url;
    std::string want_key;
  };
  // URL and key are settled independently: a URL that isn't text falls back to the built-in one
  // while the key beside it is still taken. A usable value isn't tidied, so the trailing slash and
  // blank stay. Whether an empty key counts as set depends on the platform's environment.
  const Case cases[] = {
      {"unset", nullptr, nullptr, std::string(kAuthBaseUrl), std::string(kAuthApiKey)},
      {"both", "http://127.0.0.1:4000", "qb_publishable_other", "http://127.0.0.1:4000",
       "qb_publishable_other"},
      {"taken as set", "http://127.0.0.1:4000/ ", "", "http://127.0.0.1:4000/ ",
       test::os::kEnvKeepsEmptyValues ? "" : std::string(kAuthApiKey)},
      {"not text", "\xff\xfe", "qb_publishable_other", std::string(kAuthBaseUrl),
       "qb_publishable_other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnv url(std::string(kAuthUrlVariable).c_str(), c.url);
    test::ScopedEnv key(std::string(kAuthKeyVariable).c_str(), c.key);
    const AuthConfig config = auth_config_from_environment();
    EXPECT_EQ(config.auth_base_url, c.want_url);
    EXPECT_EQ(config.auth_api_key, c.want_key);
    EXPECT_EQ(config.request_timeout, AuthConfig{}.request_timeout);
  }

  test::ScopedEnv url(std::string(kAuthUrlVariable).c_str(), "http://127.0.0.1:4000");
  platform::FakePlatform fake;
  test::PageEventLog pages;
  const auto state = program_auth_state(fake.credentials, fake.clock, pages.events(),
                                        auth_config_from_environment());
  EXPECT_EQ(state->config().auth_base_url, "http://127.0.0.1:4000");
  // Checked before the call below, since calling an empty std::function throws.
  ASSERT_TRUE(state->config().session_ended);
  // Runs the hook directly, without ending a real session, to show that it is wired to the page
  // log handed to program_auth_state.
  state->config().session_ended();
  EXPECT_EQ(pages.sent(), (std::vector<test::PageEventLog::Sent>{{"auth-changed", "null"}}));
}

using SessionStore = AuthFixture;

TEST_F(SessionStore, SaveWritesTheCompactRecordAndCachesTheToken) {
  struct Case {
    std::optional<std::string> answer_email;
    std::string fallback;
    std::string stored_email;
  };
  // The answer's e-mail wins over the fallback. With neither, an empty e-mail is stored and status
  // still reports a user, with an empty name, rather than nobody.
  const Case cases[] = {
      {"ann@example.com", "typed@example.com", "ann@example.com"},
      {std::nullopt, "typed@example.com", "typed@example.com"},
      {std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_email);
    auto saved = save_session(*state, answer("acc-1", "ref-1", 3600, c.answer_email), c.fallback);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value(), c.stored_email);

    const auto entries = fake.credentials.entries();
    ASSERT_EQ(entries.count("session.Merlisk"), 1u);
    const platform::Credential& entry = entries.at("session.Merlisk");
    EXPECT_EQ(entry.user, "session");
    auto text = decode_secret(entry.secret);
    ASSERT_TRUE(text.ok());
    // The comparison is on the whole text, so member order and the lack of blanks count. The
    // access token isn't part of the record; it lives only in the cache.
    EXPECT_EQ(*text, "{\"refresh_token\":\"ref-1\",\"email\":\"" + c.stored_email + "\"}");

    // The cache holds an absolute expiry: the clock's current Unix second plus the answer's 3600.
    EXPECT_EQ(state->cache().get(),
              (CachedSession{"acc-1", c.stored_email,
                             static_cast<std::uint64_t>(fake.clock.unix_s()) + 3600}));
    EXPECT_EQ(cmd_auth_status(*state), c.stored_email);
  }
}

TEST_F(SessionStore, FailedWriteLeavesCacheAndEntryAsTheyWere) {
  ASSERT_TRUE(save_session(*state, answer("acc-old", "ref-old", 3600, "old@example.com"), "").ok());
  // The old session is the yardstick: after each failed save both the cache and the entry must
  // still show it.
  const auto cache_before = state->cache().get();

  struct Case {
    std::string name;
    std::function<void()> arrange;
    records::TokenResponse answer;
    std::string text;
  };
  // The rows depend on their order. The second clears the fault set by the first, so its failure
  // comes from the encoding: 1300 letters of token alone need 2600 bytes, over the limit of 2560.
  // Its text shows that the store's refusal is no longer in play.
  const Case cases[] = {
      {"store refuses",
       [&] { fake.credentials.fail_writes("Platform secure storage failure: Access is denied."); },
       answer("acc-new", "ref-new", 3600, "new@example.com"),
       "keyring error: Platform secure storage failure: Access is denied."},
      {"secret too long", [&] { fake.credentials.fail_writes(std::nullopt); },
       answer("acc-new", std::string(1300, 'r'), 3600, "new@example.com"),
       "keyring error: Attribute 'password encoded as UTF-16' is longer than platform limit of "
       "2560 chars"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto saved = save_session(*state, c.answer, "");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(std::holds_alternative<Keyring>(saved.error()));
    EXPECT_EQ(auth_error_message(saved.error()), c.text);
    EXPECT_EQ(state->cache().get(), cache_before);
    EXPECT_EQ(stored(), (records::StoredSession{"ref-old", "old@example.com"}));
  }
}

TEST_F(SessionStore, LoadGivesNoneForMissingOrUnreadableEntriesAndKeyringForStoreFaults) {
  auto none = load_session(*state);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());

  // A record without its e-mail counts as signed out, and stays in the store.
  store_text(R"({"refresh_token":"ref-x"})");
  auto unreadable = load_session(*state);
  ASSERT_TRUE(unreadable.ok());
  EXPECT_FALSE(unreadable.value().has_value());
  EXPECT_EQ(fake.credentials.entries().count("session.Merlisk"), 1u);
  EXPECT_EQ(cmd_auth_status(*state), std::nullopt);

  // Three bytes can't be UTF-16, so this fails in decoding and is a Keyring error. The record
  // above decoded well and only lacked a member, which counts as no session.
  fake.credentials.put({"session.Merlisk", "session", "", {'{', 0, 'x'}});
  auto odd = load_session(*state);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(auth_error_message(odd.error()), "keyring error: Data is not UTF-8 encoded");

  // The undecodable entry is still there, so the different text shows that the store's own fault
  // is reported before anything is decoded.
  fake.credentials.fail_reads("Couldn't access platform secure storage: no logon session");
  auto failed = load_session(*state);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(auth_error_message(failed.error()),
            "keyring error: Couldn't access platform secure storage: no logon session");
  EXPECT_EQ(cmd_auth_status(*state), std::nullopt);  // the error counts as nobody
}

TEST_F(SessionStore, StatusAfterRestartReadsTheStoreWithoutTheNetwork) {
  // Puts the session in place without a sign-in through `state`, as a former run of the program
  // would have left it.
  store_session("ref-stored", "kim@example.com");
  EXPECT_EQ(cmd_auth_status(*state), "kim@example.com");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(SessionStore, SignOutEmptiesTheCacheFirstAndDeletesTheEntry) {
  // Nothing stored: success.
  EXPECT_TRUE(cmd_logout(*state).ok());

  ASSERT_TRUE(save_session(*state, answer("acc-1", "ref-1", 3600, "ann@example.com"), "").ok());
  EXPECT_TRUE(cmd_logout(*state).ok());
  EXPECT_EQ(state->cache().get(), std::nullopt);
  EXPECT_TRUE(fake.credentials.entries().empty());
  EXPECT_EQ(cmd_auth_status(*state), std::nullopt);

  // The store fails: the cache is empty all the same, the entry stays and still names
  // the user.
  ASSERT_TRUE(save_session(*state, answer("acc-2", "ref-2", 3600, "ann@example.com"), "").ok());
  // From here removing fails while reading still works, which the status check below relies on.
  fake.credentials.fail_removes("Platform secure storage failure: busy");
  auto out = cmd_logout(*state);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error_text(), "keyring error: Platform secure storage failure: busy");
  EXPECT_EQ(state->cache().get(), std::nullopt);
  // With the cache empty the name can only come from the surviving entry, so a failed sign-out
  // leaves the user shown as signed in.
  EXPECT_EQ(cmd_auth_status(*state), "ann@example.com");
}

// One state serves both slots, so the variable has to be read at each save and load; a slot fixed
// when the state was made would put both sessions in one entry.
TEST_F(SessionStore, EachSlotKeepsItsOwnSession) {
  {
    ScopedEnv slot("MERLISK_SESSION_SLOT", " 2 ");
    ASSERT_TRUE(save_session(*state, answer("a2", "ref-slot-2", 3600, "two@example.com"), "").ok());
  }
  {
    // Unset explicitly, so a slot in the environment of whoever runs the tests can't redirect this
    // save.
    ScopedEnv slot("MERLISK_SESSION_SLOT", nullptr);
    ASSERT_TRUE(
        save_session(*state, answer("a1", "ref-default", 3600, "one@example.com"), "").ok());
  }
  const auto entries = fake.credentials.entries();
  EXPECT_EQ(entries.count("session-2.Merlisk"), 1u);
  EXPECT_EQ(entries.at("session-2.Merlisk").user, "session-2");
  EXPECT_EQ(entries.count("session.Merlisk"), 1u);

  // "2" finds what " 2 " saved, as both trim to the same account. The latest save was the default
  // slot's, so getting ref-slot-2 back also shows that load_session reads the store and not the
  // cached session.
  ScopedEnv slot("MERLISK_SESSION_SLOT", "2");
  auto back = load_session(*state);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), (records::StoredSession{"ref-slot-2", "two@example.com"}));
}

}  // namespace
}  // namespace quorbel::auth
