#include "web/updater.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "minisign_keys.h"
#include "fake_platform/fake_desktop.h"
#include "fake_platform/fake_dialogs.h"
#include "web/invoke_router.h"
#include "web/manifest.h"

namespace quorbel::web {
namespace {

constexpr const char* kFirst = "https://backend.example/updates/latest.json";
constexpr const char* kSecond = "https://releases.example/latest/download/latest.json";
constexpr const char* kPackageUrl = "https://releases.example/Quorbel_0.2.0_x64-setup.exe";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.make_key("release"));
    ASSERT_TRUE(keys_.make_key("stranger"));
    package_ = "MZ installer bytes";
    answers_[kPackageUrl] = package_;
  }

  std::string description(const std::string& version, const std::string& signature) const {
    return nlohmann::json{{"version", version},
                          {"notes", "Faster meetings"},
                          {"pub_date", "2026-12-01T10:00:00Z"},
                          {"platforms", {{"windows-x86_64", {{"url", kPackageUrl}, {"signature", signature}}}}}}
        .dump();
  }

  Updater updater() {
    return Updater(UpdaterOptions{{kFirst, kSecond}, keys_.pubkey_b64("release"), "0.1.93"},
                   [this](const std::string& url, const std::function<void(std::size_t)>& on_chunk)
                       -> Result<std::string> {
                     fetched_.push_back(url);
                     auto it = answers_.find(url);
                     if (it == answers_.end()) return error("Couldn't connect to server");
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

TEST_F(UpdaterTest, CheckAsksTheEndpointsInOrderAndComparesVersions) {
  struct Case {
    std::string name;
    std::optional<std::string> first;  // none: unreachable
    std::optional<std::string> second;
    bool ok;
    std::optional<std::string> version;  // the offered update
    std::vector<std::string> fetched;
  };
  const std::string sig = keys_.sign_b64("release", package_);
  const Case cases[] = {
      {"newer on the first", description("0.2.0", sig), description("0.3.0", sig), true, "0.2.0", {kFirst}},
      {"first unreachable", std::nullopt, description("0.1.100", sig), true, "0.1.100", {kFirst, kSecond}},
      {"first not a description", "<html>", description("0.2.0", sig), true, "0.2.0", {kFirst, kSecond}},
      {"same version", description("0.1.93", sig), std::nullopt, true, std::nullopt, {kFirst}},
      {"older version", description("0.1.9", sig), std::nullopt, true, std::nullopt, {kFirst}},
      {"nothing answers", std::nullopt, std::nullopt, false, std::nullopt, {kFirst, kSecond}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers_.erase(kFirst);
    answers_.erase(kSecond);
    if (c.first) answers_[kFirst] = *c.first;
    if (c.second) answers_[kSecond] = *c.second;
    fetched_.clear();
    auto found = updater().check();
    ASSERT_EQ(found.ok(), c.ok);
    EXPECT_EQ(fetched_, c.fetched);
    if (!c.ok) {
      EXPECT_EQ(found.error_text(), "Could not fetch a valid release JSON from the remote");
      continue;
    }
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
  const Case cases[] = {
      {"signed by the release key", keys_.sign_b64("release", package_), true},
      {"signed by another key", keys_.sign_b64("stranger", package_), false},
      {"signature of other bytes", keys_.sign_b64("release", package_ + "tampered"), false},
      {"no signature at all", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installed_.clear();
    UpdateInfo info{"0.2.0", "0.1.93", "", "", kPackageUrl, c.signature};
    std::vector<std::string> events;
    Status s = updater().download_and_install(info, [&](std::string e) { events.push_back(std::move(e)); });
    EXPECT_EQ(s.ok(), c.installed) << s.error_text();
    EXPECT_EQ(installed_.size(), c.installed ? 1u : 0u);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(events.back())["event"], "Finished");
  }
}

// The page's road: check gives a handle, download_and_install streams progress on the
// page's channel and ends it.
TEST_F(UpdaterTest, PluginsOfferAHandleAndStreamProgressOnTheChannel) {
  answers_[kFirst] = description("0.2.0", keys_.sign_b64("release", package_));
  std::vector<std::string> deliveries;
  PageSink sink = [&](const std::string& label, std::uint64_t cb, const std::string& m) {
    deliveries.push_back(label + "#" + std::to_string(cb) + " " + m);
  };
  const auto permissions = PermissionTable::program_grants();
  EventBus bus(sink);
  ResourceTable resources;
  platform::FakeDesktop desktop;
  platform::FakeDialogs dialogs;
  InvokeRouter router(permissions, {}, bus, resources, desktop, dialogs, [](std::function<void()> task) { task(); },
                      sink, std::string(kAppOrigin));
  const Updater u = updater();
  u.add_plugins(router, [](std::function<void()> task) { task(); });

  auto call = [&](const std::string& name, const std::string& args) {
    std::pair<bool, std::string> out;
    router.invoke(name, args, Caller{std::string(kAppOrigin), "history"},
                  Reply{[&](std::string r) { out = {true, r}; }, [&](std::string e) { out = {false, e}; }});
    return out;
  };
  auto checked = call("plugin:updater|check", "{}");
  ASSERT_TRUE(checked.first) << checked.second;
  auto meta = nlohmann::json::parse(checked.second);
  EXPECT_EQ(meta["version"], "0.2.0");
  EXPECT_EQ(meta["currentVersion"], "0.1.93");
  const std::string rid = std::to_string(meta["rid"].get<std::uint64_t>());

  auto done = call("plugin:updater|download_and_install", R"({"rid":)" + rid + R"(,"onEvent":"__CHANNEL__:31"})");
  ASSERT_TRUE(done.first) << done.second;
  EXPECT_EQ(installed_.size(), 1u);
  const std::vector<std::string> expected{
      R"(history#31 {"index":0,"message":{"data":{"contentLength":null},"event":"Started"}})",
      R"(history#31 {"index":1,"message":{"data":{"chunkLength":18},"event":"Progress"}})",
      R"(history#31 {"index":2,"message":{"event":"Finished"}})",
      R"(history#31 {"index":3,"end":true})",
  };
  EXPECT_EQ(deliveries, expected);

  // The handle is the history window's: another window cannot use it.
  std::pair<bool, std::string> foreign;
  router.invoke("plugin:updater|download_and_install", R"({"rid":)" + rid + "}",
                Caller{std::string(kAppOrigin), "indicator"},
                Reply{[&](std::string r) { foreign = {true, r}; }, [&](std::string e) { foreign = {false, e}; }});
  EXPECT_EQ(foreign, std::make_pair(false, "resource id " + rid + " is invalid"));
}

}  // namespace
}  // namespace quorbel::web
