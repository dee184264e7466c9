/*
 * Checks the updater from the choice of endpoint to the hand-over of a package to the installer.
 * The first tests replace network and installer with lambdas that answer from a map and record
 * what they were given, so a test can compare the exact URLs asked and the bytes installed. Later
 * tests go through the invoke router, a real local HTTP server and a whole page host, where a
 * check returns a resource id that the install call must pass back. Keys are made anew for each
 * test, and signatures are real ones over the package bytes plus a trusted comment naming the
 * release.
 */
#include "web/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "fake_platform/fake_desktop.h"
#include "fake_platform/fake_dialogs.h"
#include "log_capture/log_capture.h"
#include "minisign_keys.h"
#include "test_env/scoped_env.h"
#include "test_http_server/test_http_server.h"
#include "web/invoke_router.h"
#include "web/manifest.h"
#include "web/page_host.h"

namespace quorbel::web {
namespace {

constexpr const char* kFirst = "https://backend.example/updates/latest.json";
constexpr const char* kSecond = "https://releases.example/latest/download/latest.json";
constexpr const char* kPackageUrl = "https://releases.example/Quorbel_0.2.0_x64-setup.exe";

// Fixture whose fake network and fake installer share its members: answers_ decides what a URL
// returns, fetched_ and installed_ record what happened. Tests that loop over cases must reset
// these between cases, since one fixture object serves the whole loop.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only "release" is the key the updater is configured with; "stranger" makes signatures that
    // are well formed but come from a key the updater does not know.
    ASSERT_TRUE(keys_.make_key("release"));
    ASSERT_TRUE(keys_.make_key("stranger"));
    // The text is 18 bytes long, and the channel test expects exactly that number as its
    // chunkLength, so changing it means changing that expectation.
    package_ = "MZ installer bytes";
    answers_[kPackageUrl] = package_;
  }

  // The single platform entry is windows-x86_64, which has to match the target the updater from
  // updater() looks for, as that one is built without naming a target.
  std::string description(const std::string& version, const std::string& signature) const {
    return nlohmann::json{
        {"version", version},
        {"notes", "Faster meetings"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms", {{"windows-x86_64", {{"url", kPackageUrl}, {"signature", signature}}}}}}
        .dump();
  }

  // The package signed by the release key as scripts/package signs release `version`.
  std::string signed_as(const std::string& version, const std::string& key = "release") const {
    // The last argument becomes the signature's trusted comment. Its wording, "quorbel 0.2.0
    // windows-x86_64" for version 0.2.0, is compared as a whole at install time.
    return keys_.sign_b64(key, package_, false, "quorbel " + version + " windows-x86_64");
  }

  // The lambdas hold the fixture's this pointer, so an updater made here must not outlive the
  // test. The running version is fixed at 0.1.93, against which the versions in the cases are
  // chosen.
  Updater updater() {
    return Updater(
        UpdaterOptions{{kFirst, kSecond}, keys_.pubkey_b64("release"), "0.1.93"},
        [this](const std::string& url, std::size_t,
               const std::function<void(std::size_t)>& on_chunk) -> Result<std::string> {
          // Recorded before the lookup, so an endpoint that cannot be reached still shows up in
          // fetched_.
          fetched_.push_back(url);
          auto it = answers_.find(url);
          // A URL missing from the map plays an unreachable server, which is how a case takes an
          // endpoint down.
          if (it == answers_.end()) return error("Couldn't connect to server");
          // The whole body is reported as one chunk, so a download yields exactly one Progress
          // event. A caller without interest in progress may pass an empty function.
          if (on_chunk) on_chunk(it->second.size());
          return it->second;
        },
        [this](const std::string& bytes) {
          installed_.push_back(bytes);
          return ok_status();
        });
  }

  testing::MinisignKeys keys_;
  std::string package_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> fetched_;
  std::vector<std::string> installed_;
};

// The first endpoint that returns a valid description decides, even when it offers nothing newer;
// the second is asked only when the first fails or is unreadable. Versions compare by number:
// 0.1.100 is newer than 0.1.93 because 100 > 93, although as text it would sort lower.
TEST_F(UpdaterTest, CheckAsksTheEndpointsInOrderAndComparesVersions) {
  struct Case {
    std::string name;
    std::optional<std::string> first;  // none: unreachable
    std::optional<std::string> second;
    bool ok;
    std::optional<std::string> version;  // the offered update
    // The URLs expected in the order asked. The package URL is in none of them, since a check
    // reads descriptions and downloads nothing else.
    std::vector<std::string> fetched;
  };
  const std::string sig = keys_.sign_b64("release", package_);
  const Case cases[] = {
      {"newer on the first",
       description("0.2.0", sig),
       description("0.3.0", sig),
       true,
       "0.2.0",
       {kFirst}},
      {"first unreachable",
       std::nullopt,
       description("0.1.100", sig),
       true,
       "0.1.100",
       {kFirst, kSecond}},
      {"first not a description",
       "<html>",
       description("0.2.0", sig),
       true,
       "0.2.0",
       {kFirst, kSecond}},
      {"same version", description("0.1.93", sig), std::nullopt, true, std::nullopt, {kFirst}},
      {"older version", description("0.1.9", sig), std::nullopt, true, std::nullopt, {kFirst}},
      {"nothing answers", std::nullopt, std::nullopt, false, std::nullopt, {kFirst, kSecond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both answers go before the case sets its own. Otherwise "nothing answers" would still find
    // the 0.1.9 description the case before it left at the first endpoint.
    answers_.erase(kFirst);
    answers_.erase(kSecond);
    if (c.first) answers_[kFirst] = *c.first;
    if (c.second) answers_[kSecond] = *c.second;
    fetched_.clear();
    auto found = updater().check();
    // This must stop the test on a mismatch, because the lines below dereference the result.
    ASSERT_EQ(found.ok(), c.ok);
    EXPECT_EQ(fetched_, c.fetched);
    if (!c.ok) {
      // The caller gets this one general text, not the connection error of the last endpoint
      // tried.
      EXPECT_EQ(found.error_text(), "Could not fetch a valid release JSON from the remote");
      continue;
    }
    // Two layers are told apart here: a failed check is an error, while a successful check without
    // a newer version is an empty optional.
    ASSERT_EQ(found->has_value(), c.version.has_value());
    if (c.version) {
      EXPECT_EQ((*found)->version, *c.version);
    }
  }
}

TEST_F(UpdaterTest, InstallsOnlyAPackageSignedByTheConfiguredKey) {
  struct Case {
    std::string name;
    std::string signature;
    bool installed;
  };
  // In the rows with a signature the trusted comment names the right release, so a refusal there
  // can only come from the key or the bytes. The last row shows that an empty signature is refused
  // too instead of skipping the verification.
  const Case cases[] = {
      {"signed by the release key", signed_as("0.2.0"), true},
      {"signed by another key", signed_as("0.2.0", "stranger"), false},
      {"signature of other bytes",
       keys_.sign_b64("release", package_ + "tampered", false, "quorbel 0.2.0 windows-x86_64"),
       false},
      {"no signature at all", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installed_.clear();
    // Built by hand, so that installing is tested without a check before it; download_and_install
    // has to verify whatever info it is given.
    UpdateInfo info{"0.2.0", "0.1.93", "", "", kPackageUrl, c.signature};
    std::vector<std::string> events;
    Status s = updater().download_and_install(
        info, [&](std::string e) { events.push_back(std::move(e)); });
    EXPECT_EQ(s.ok(), c.installed) << s.error_text();
    EXPECT_EQ(installed_.size(), c.installed ? 1u : 0u);
    // Started, Progress and Finished arrive in the refused cases as well. Finished therefore tells
    // that the download is over, not that the package was accepted or installed.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(events.back())["event"], "Finished");
  }
}

// Whoever answers at an endpoint writes the description; only the signature's trusted
// comment is the publisher's word on which release the archive is.
TEST_F(UpdaterTest, InstallsOnlyTheNewerReleaseTheSignatureNames) {
  // The two refusals have different texts: OtherRelease when the signed comment differs from the
  // offered release, NotNewer when it matches but the version does not exceed the running one.
  enum Outcome { Installed, OtherRelease, NotNewer };
  struct Case {
    std::string name;
    std::string offered;  // the version of the description
    std::string comment;  // what the release key signed with the package
    Outcome outcome;
  };
  // Each comment is signed with the right key over the right bytes, so the signature itself holds
  // in every row. The comparison is of the full text: "v0.2.0" for "0.2.0" or a trailing "beta" is
  // enough to refuse. The last two rows match their offer and fail only on the version, 0.1.93
  // being equal to the running one and 0.1.0 below it.
  const Case cases[] = {
      {"the offered release for this platform", "0.2.0", "quorbel 0.2.0 windows-x86_64", Installed},
      {"an older release offered as newer", "0.2.0", "quorbel 0.1.0 windows-x86_64", OtherRelease},
      {"another newer release", "0.2.0", "quorbel 0.3.0 windows-x86_64", OtherRelease},
      {"another platform's package", "0.2.0", "quorbel 0.2.0 linux-x86_64", OtherRelease},
      {"the version written otherwise", "0.2.0", "quorbel v0.2.0 windows-x86_64", OtherRelease},
      {"more after the platform", "0.2.0", "quorbel 0.2.0 windows-x86_64 beta", OtherRelease},
      {"no release named", "0.2.0", "quorbel release", OtherRelease},
      {"the running release", "0.1.93", "quorbel 0.1.93 windows-x86_64", NotNewer},
      {"an older release, offered as itself", "0.1.0", "quorbel 0.1.0 windows-x86_64", NotNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installed_.clear();
    // Opened inside the loop and ahead of the install call, so the refusal looked for below is
    // logged while this case's capture is active.
    test::LogCapture logs;
    const std::string signature = keys_.sign_b64("release", package_, false, c.comment);
    UpdateInfo info{c.offered, "0.1.93", "", "", kPackageUrl, signature};
    // An empty event function is allowed; the install runs without reporting progress.
    Status s = updater().download_and_install(info, {});
    if (c.outcome == Installed) {
      EXPECT_TRUE(s.ok()) << s.error_text();
      EXPECT_EQ(installed_.size(), 1u);
      continue;
    }
    ASSERT_FALSE(s.ok());
    // The message quotes both the signed comment and the expected one. For the older release
    // offered as newer it says that the signature names "quorbel 0.1.0 windows-x86_64", not the
    // offered "quorbel 0.2.0 windows-x86_64".
    EXPECT_EQ(s.error_text(), c.outcome == OtherRelease
                                  ? "the update's signature names \"" + c.comment +
                                        "\", not the offered \"quorbel " + c.offered +
                                        " windows-x86_64\""
                                  : "the update's version " + c.offered +
                                        " is not newer than the running version 0.1.93");
    EXPECT_TRUE(installed_.empty());
    EXPECT_TRUE(logs.contains("update package refused")) << ::testing::PrintToString(logs.lines());
  }
}

// The page's road: check gives a handle, download_and_install streams progress on the
// page's channel and ends it.
TEST_F(UpdaterTest, PluginsOfferAHandleAndStreamProgressOnTheChannel) {
  // Signed with the comment for 0.2.0, as the install step later compares it with the version of
  // this description.
  answers_[kFirst] = description("0.2.0", signed_as("0.2.0"));
  std::vector<std::string> deliveries;
  // Flattens a delivery into one string, window label, callback number and message, so that order,
  // addressee and content are compared together.
  PageSink sink = [&](const std::string& label, std::uint64_t cb, const std::string& m) {
    deliveries.push_back(label + "#" + std::to_string(cb) + " " + m);
  };
  const auto permissions = PermissionTable::program_grants();
  EventBus bus(sink);
  ResourceTable resources;
  platform::FakeDesktop desktop;
  platform::FakeDialogs dialogs;
  // The task runner calls its task at once on the same thread, and so does the one given to
  // add_plugins. The call helper below depends on this, because it reads the answer as soon as
  // invoke returns.
  InvokeRouter router(
      permissions, {}, bus, resources, desktop, dialogs, [](std::function<void()> task) { task(); },
      sink, std::string(kAppOrigin), [&desktop] { desktop.restart(); });
  const Updater u = updater();
  u.add_plugins(router, [](std::function<void()> task) { task(); });

  // Returns true with the result or false with the error. If neither reply were called, the pair
  // would stay false with an empty text and the ASSERT on it would fail.
  auto call = [&](const std::string& name, const std::string& args) {
    std::pair<bool, std::string> out;
    router.invoke(name, args, Caller{std::string(kAppOrigin), "history"},
                  Reply{[&](std::string r) {
                          out = {true, r};
                        },
                        [&](std::string e) {
                          out = {false, e};
                        }});
    return out;
  };
  auto checked = call("plugin:updater|check", "{}");
  ASSERT_TRUE(checked.first) << checked.second;
  auto meta = nlohmann::json::parse(checked.second);
  EXPECT_EQ(meta["version"], "0.2.0");
  EXPECT_EQ(meta["currentVersion"], "0.1.93");
  // The id comes out of the check's own answer and goes back in as a JSON number, as a page would
  // do it.
  const std::string rid = std::to_string(meta["rid"].get<std::uint64_t>());

  // The number after "__CHANNEL__:" is the callback the events go to, which is why each delivery
  // below begins with history#31.
  auto done = call("plugin:updater|download_and_install",
                   R"({"rid":)" + rid + R"(,"onEvent":"__CHANNEL__:31"})");
  ASSERT_TRUE(done.first) << done.second;
  EXPECT_EQ(installed_.size(), 1u);
  // Indexes count up from 0 without a gap, and the closing message takes the next one, 3, after
  // three events. contentLength is null because the fetch lambda reports chunk sizes only. Keys
  // inside an event are in alphabetical order, as nlohmann::json sorts them when it writes an
  // object.
  const std::vector<std::string> expected{
      R"(history#31 {"index":0,"message":{"data":{"contentLength":null},"event":"Started"}})",
      R"(history#31 {"index":1,"message":{"data":{"chunkLength":18},"event":"Progress"}})",
      R"(history#31 {"index":2,"message":{"event":"Finished"}})",
      R"(history#31 {"index":3,"end":true})",
  };
  EXPECT_EQ(deliveries, expected);

  // The handle is the history window's: another window cannot use it.
  std::pair<bool, std::string> foreign;
  // The id and the origin are those of the successful call; the window label is now "indicator".
  // The expected error calls the id invalid and does not reveal that it was given to another
  // window.
  router.invoke("plugin:updater|download_and_install", R"({"rid":)" + rid + "}",
                Caller{std::string(kAppOrigin), "indicator"},
                Reply{[&](std::string r) {
                        foreign = {true, r};
                      },
                      [&](std::string e) {
                        foreign = {false, e};
                      }});
  EXPECT_EQ(foreign, std::make_pair(false, "resource id " + rid + " is invalid"));
}

// A description is small: one past its cap is refused while it arrives, not after a
// download of whatever size the endpoint chooses, and the next endpoint decides.
TEST(UpdaterDescription, ADescriptionPastItsCapIsRefusedBeforeItIsReadWhole) {
  // 1 << 20 is 1048576, the number in the expected log line. The limit is inclusive: a body of
  // exactly that size is still read.
  constexpr std::uint64_t kCap = 1 << 20;
  constexpr std::uint64_t kHuge = std::uint64_t{200} << 20;
  // Far below the huge description, above what the cap and the sockets' buffers let through.
  constexpr std::uint64_t kReadBeforeRefusal = std::uint64_t{32} << 20;
  test::TestHttpServer site;
  ASSERT_TRUE(site.start().ok());
  // The url and signature are mere placeholders, because this test only checks and never downloads
  // a package.
  auto offer_of = [](const std::string& version) {
    const nlohmann::json package{{"url", "u"}, {"signature", "s"}};
    return nlohmann::json{{"version", version}, {"platforms", {{"linux-x86_64", package}}}}.dump();
  };
  const std::string offer = offer_of("0.2.0");
  const std::string next = offer_of("0.3.0");
  struct Case {
    std::string name;
    std::uint64_t size;  // the first description's, blanks in front of an offer of 0.2.0
    bool refused;
  };
  const Case cases[] = {
      {"at the cap", kCap, false},
      {"one byte past the cap", kCap + 1, true},
      {"200 MB", kHuge, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // JSON permits white space before the value, so blanks bring the description to exactly c.size
    // bytes and leave it valid. Only its size can then be the reason for a refusal.
    const std::uint64_t blanks = c.size - offer.size();
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    test::Reply huge;
    huge.streamed = test::StreamedBody{
        c.size, [offer, blanks, sent](std::uint64_t offset, std::size_t max) {
          std::string piece;
          if (offset < blanks) {
            piece.assign(static_cast<std::size_t>(std::min<std::uint64_t>(max, blanks - offset)),
                         ' ');
          } else {
            piece = offer.substr(static_cast<std::size_t>(offset - blanks), max);
          }
          *sent += piece.size();
          return piece;
        }};
    site.script("GET", "/first/latest.json", {huge});
    // How much of the first had been sent when the second was asked.
    auto sent_before_next = std::make_shared<std::atomic<std::uint64_t>>(kHuge);
    site.on("GET", "/second/latest.json",
            [next, sent, sent_before_next](const test::RecordedRequest&) {
              sent_before_next->store(sent->load());
              return test::Reply{200, {}, next};
            });
    // The text "key" is no real public key. The check succeeds all the same, since the key matters
    // only once a package is verified.
    Updater updater(
        UpdaterOptions{{site.url("/first/latest.json"), site.url("/second/latest.json")},
                       "key",
                       "0.1.93",
                       "linux-x86_64"},
        http_update_fetch(), [](const std::string&) { return ok_status(); });
    test::LogCapture logs;

    auto found = updater.check();

    ASSERT_TRUE(found.ok()) << found.error_text();
    ASSERT_TRUE(found->has_value());
    // An accepted first description gives 0.2.0 and a refused one 0.3.0, so the version tells
    // which endpoint decided.
    EXPECT_EQ((*found)->version, c.refused ? "0.3.0" : "0.2.0");
    if (!c.refused) continue;
    // The 200 MB case gives this bound its force: a client that read the body to its end before
    // refusing would have let far more than 32 MB be sent.
    EXPECT_LT(sent_before_next->load(), kReadBeforeRefusal);
    EXPECT_TRUE(logs.contains("response body exceeds 1048576 bytes"))
        << ::testing::PrintToString(logs.lines());
  }
}

TEST(UpdaterSettings, EnvironmentNamesTheSiteAndTheKeyButNeverABrokenKey) {
  testing::MinisignKeys keys;
  ASSERT_TRUE(keys.make_key("own"));
  const std::string own = keys.pubkey_b64("own");
  // Valid base64, but of a secret key file instead of a public key, so decoding alone must not be
  // enough to accept a value.
  const std::string secret_file =
      testing::base64("untrusted comment: minisign encrypted secret key\nRWQAAEIy...\n");
  const std::string cut_short = own.substr(0, 100);
  const std::string built_in_key(kUpdaterPublicKey);
  const std::vector<std::string> built_in_endpoints{kFirst, kSecond};
  // One site replaces both built-in endpoints. latest.json is appended to its path, and a slash at
  // the end of the given URL must not be doubled.
  const std::vector<std::string> site{"http://127.0.0.1:9/rel/latest.json"};
  struct Case {
    std::string name;
    const char* url;  // MERLISK_UPDATE_URL; null: unset
    const char* key;  // MERLISK_UPDATE_KEY; null: unset
    std::vector<std::string> endpoints;
    std::string pubkey;
    // Counts only a warning about the key. An empty or unreadable site, and a key that is not
    // text, fall back to the built-in values without one.
    bool warned;
  };
  // The rows keep pointers into own, secret_file and cut_short, so those strings must stay alive
  // and unchanged for the whole loop. The byte 0xFF never occurs in UTF-8, which makes the two
  // values containing it not text.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, built_in_endpoints, built_in_key, false},
      {"a release site", "http://127.0.0.1:9/rel", nullptr, site, built_in_key, false},
      {"a site ending in a slash", "http://127.0.0.1:9/rel/", nullptr, site, built_in_key, false},
      {"an empty site", "", nullptr, built_in_endpoints, built_in_key, false},
      {"a site that is not text", "http://\xFF", nullptr, built_in_endpoints, built_in_key, false},
      {"a key of the form", nullptr, own.c_str(), built_in_endpoints, own, false},
      {"an empty key", nullptr, "", built_in_endpoints, built_in_key, true},
      {"a secret key file", nullptr, secret_file.c_str(), built_in_endpoints, built_in_key, true},
      {"a key cut short", nullptr, cut_short.c_str(), built_in_endpoints, built_in_key, true},
      {"a key that is not text", nullptr, "\xFF\xFE", built_in_endpoints, built_in_key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set or unset in each round, so values in the environment of whoever runs
    // the tests cannot change a case.
    test::ScopedEnv url("MERLISK_UPDATE_URL", c.url);
    test::ScopedEnv key("MERLISK_UPDATE_KEY", c.key);
    test::LogCapture capture;
    const UpdaterConfig config =
        updater_config_from_environment({built_in_endpoints, built_in_key});
    EXPECT_EQ(config.endpoints, c.endpoints);
    EXPECT_EQ(config.pubkey, c.pubkey);
    std::vector<std::string> warnings;
    for (const auto& line : capture.lines()) {
      if (line.starts_with("WARN")) warnings.push_back(line);
    }
    // Has to stop on a mismatch, as warnings[0] is read next.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_TRUE(warnings[0].starts_with("WARN merlisk::updater: MERLISK_UPDATE_KEY refused"))
          << warnings[0];
      // The refused value may be anything pasted there, a secret key too.
      if (*c.key) {
        // An empty key is kept out of this check because find returns 0 for an empty text, which
        // would look like a leaked key.
        EXPECT_EQ(warnings[0].find(c.key), std::string::npos) << warnings[0];
      }
    }
  }
}

// The pages' updater, built as the program builds it, reads the site and verifies with the
// key the environment names: the update check's latest.json is the updater's too.
TEST(UpdaterSettings, ThePagesUpdaterFollowsTheSiteAndKeyOfTheEnvironment) {
  testing::MinisignKeys keys;
  ASSERT_TRUE(keys.make_key("own"));
  ASSERT_TRUE(keys.make_key("stranger"));
  test::TestHttpServer site;
  ASSERT_TRUE(site.start().ok());
  const std::string package = "release archive bytes";
  // The host options below name neither a site nor a key, so a host that reaches this server and
  // accepts the "own" signature can have both only from these variables.
  test::ScopedEnv url("MERLISK_UPDATE_URL", site.url("/rel"));
  test::ScopedEnv key("MERLISK_UPDATE_KEY", keys.pubkey_b64("own"));

  struct Case {
    std::string name;
    std::string signer;
    bool installed;
  };
  const Case cases[] = {{"signed by the key of the environment", "own", true},
                        {"signed by another key", "stranger", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases sign the same bytes with the same comment, so the signing key is the only
    // difference between them.
    const nlohmann::json package_entry{
        {"url", site.url("/rel/a.tgz")},
        {"signature", keys.sign_b64(c.signer, package, false, "quorbel 0.2.0 linux-x86_64")}};
    // The host is told no running version here, so the one it uses must be below 0.2.0 for the
    // check to return a rid.
    const nlohmann::json release{{"version", "0.2.0"},
                                 {"platforms", {{"linux-x86_64", package_entry}}}};
    site.script("GET", "/rel/latest.json", {test::Reply{200, {}, release.dump()}});
    site.script("GET", "/rel/a.tgz", {test::Reply{200, {}, package, "application/gzip"}});
    std::vector<std::string> installed;
    platform::FakeDesktop desktop;
    platform::FakeDialogs dialogs;
    PageHostOptions options;
    options.own_origin = std::string(kAppOrigin);
    options.spawn = [](std::function<void()> task) { task(); };
    // Has to equal the platform entry of the release and the platform in the signed comment.
    options.update_target = "linux-x86_64";
    // Replaces the real installation with a record of the bytes. It refers to installed, which is
    // declared before the host and so outlives it.
    options.update_install = [&](const std::string& bytes) {
      installed.push_back(bytes);
      return ok_status();
    };
    PageHost host(desktop, dialogs, std::move(options));
    // As in the router test, the answer is read right after the call, which works because spawn
    // runs its task at once.
    auto call = [&](const std::string& name, const std::string& args) {
      std::pair<bool, std::string> out;
      host.page_call(
          {"history", std::string(kAppOrigin), name, args, [&](bool ok, std::string body) {
             out = {ok, std::move(body)};
           }});
      return out;
    };
    auto checked = call("plugin:updater|check", "{}");
    ASSERT_TRUE(checked.first) << checked.second;
    const auto rid = nlohmann::json::parse(checked.second)["rid"].get<std::uint64_t>();
    auto done =
        call("plugin:updater|download_and_install", R"({"rid":)" + std::to_string(rid) + "}");
    // The refusal is reported to the page as a failed call, and the installer is not reached.
    EXPECT_EQ(done.first, c.installed) << done.second;
    EXPECT_EQ(installed,
              c.installed ? std::vector<std::string>{package} : std::vector<std::string>{});
  }
  // Requests of both rounds are collected in one list. The package is fetched in the refused round
  // too, since its signature can be checked only against the downloaded bytes; the signature
  // itself came with the description and needs no request.
  std::vector<std::string> asked;
  for (const auto& r : site.requests()) asked.push_back(r.path);
  const std::vector<std::string> expected{"/rel/latest.json", "/rel/a.tgz", "/rel/latest.json",
                                          "/rel/a.tgz"};
  EXPECT_EQ(asked, expected);
}

}  // namespace
}  // namespace quorbel::web
