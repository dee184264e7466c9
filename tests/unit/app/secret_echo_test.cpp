// Peers that echo every secret they are sent: the sign-in service repeats the password,
// the refresh token and its key in its refusals, the backend repeats the bearer token
// and the refresh token in its error answers, each as it is, URL-encoded and in base64,
// in JSON that escapes what HTML and ASCII cannot carry. Whatever they say, the daily log
// file and the error texts the pages get hold none of it in any of those forms. The
// program's own page host, command table and logger run over the fakes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/page_commands.h"
#include "fake_auth/fake_auth_service.h"
#include "history/history_store.h"
#include "log_capture/log_capture.h"
#include "signed_in_app/signed_in_app.h"
#include "support/local_calendar.h"
#include "support/log.h"
#include "test_env/deadline.h"
#include "web/manifest.h"
#include "web/page_host.h"
#include "windows/windows.h"

namespace quorbel {
namespace {

using namespace std::chrono_literals;

struct PageAnswer {
  bool ok = false;
  std::string body;
};

// One command called as the main window calls it; its answer, waited for.
PageAnswer call(web::PageHost& host, const std::string& command, const nlohmann::json& args) {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<PageAnswer> answer;
  host.page_call({std::string(windows::kHistoryLabel), std::string(web::kAppOrigin), command,
                  args.dump(), [&](bool ok, std::string body) {
                    std::lock_guard lock(mu);
                    answer = PageAnswer{ok, std::move(body)};
                    cv.notify_all();
                  }});
  std::unique_lock lock(mu);
  const bool answered = cv.wait_for(lock, test::deadline(10s), [&] { return answer.has_value(); });
  EXPECT_TRUE(answered) << command << " got no answer";
  return answered ? *answer : PageAnswer{};
}

std::string read_folder(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

TEST(SecretEcho, NoSecretAPeerEchoesReachesTheLogFileOrAPage) {
  test::SignedInApp program("secret_echo_");
  ASSERT_TRUE(program.ok());
  const std::string email = "ana@example.com";
  // Quotes, a backslash, blanks, what HTML escapes and letters beyond ASCII: every encoding
  // of an echo changes it.
  const std::string password = R"(pa"ss\w0rd <&>/é Łódź-Zq8vN3kT)";
  program.service.add_user(email, password, email);
  records::Entry entry;  // yesterday's dictation: material for a summary and the wiki
  entry.timestamp_unix_ms = static_cast<std::uint64_t>(program.fake.clock.unix_ms() - 86'400'000);
  entry.duration_ms = 1000;
  entry.word_count = 48;  // enough for the wiki to take the day
  for (int i = 0; i < 16; ++i) entry.text += "we ship friday ";
  history::history_add(*program.state->history_store, entry);
  const std::string yesterday =
      calendar::local_date(program.fake.clock.unix_ms() - 86'400'000).value();

  const std::filesystem::path logs = program.root / "logs";
  std::filesystem::create_directories(logs);
  log::Options options;
  options.filter = *log::Filter::parse("trace");
  options.console_fd = -1;
  options.dir = logs;
  log::Guard guard = test::start_log(options);
  web::PageHost host(program.fake.desktop, program.fake.dialogs,
                     app::page_host_options(program.app, std::string(web::kAppOrigin)));

  // Signed in: the tokens the backend then repeats are the current ones.
  const PageAnswer signed_in = call(host, "cmd_login", {{"email", email}, {"password", password}});
  ASSERT_TRUE(signed_in.ok) << signed_in.body;

  std::vector<PageAnswer> errors;
  program.backend.echo_secrets("/v1/notes", 500);
  program.backend.echo_secrets("/v1/summarize", 502);
  errors.push_back(call(host, "cmd_wiki_ingest_now", nlohmann::json::object()));
  errors.push_back(call(host, "cmd_summarize_day", {{"date", yesterday}}));

  program.service.echo_secrets(true);
  errors.push_back(call(host, "cmd_login", {{"email", email}, {"password", password}}));
  errors.push_back(
      call(host, "cmd_signup", {{"email", "ben@example.com"}, {"password", password}}));
  program.fake.clock.advance(2h);  // the cached token is stale: the refresh is refused
  errors.push_back(call(host, "cmd_summarize_day", {{"date", yesterday}}));
  guard.stop();  // every line is in the file

  const std::string log_text = read_folder(logs);
  // The echoes did arrive: in the log and in what the pages were told.
  EXPECT_NE(log_text.find("auth token request rejected"), std::string::npos);
  EXPECT_NE(log_text.find("wiki ingest failed"), std::string::npos);
  EXPECT_NE(log_text.find("Bearer [redacted]"), std::string::npos);
  bool page_saw_redaction = false;
  for (const PageAnswer& e : errors) {
    EXPECT_FALSE(e.ok) << e.body;
    page_saw_redaction = page_saw_redaction || e.body.find("[redacted]") != std::string::npos;
  }
  EXPECT_TRUE(page_saw_redaction);

  for (const std::string& secret : program.service.secrets()) {  // key, password, tokens
    for (const std::string& form : test::secret_forms(secret)) {
      SCOPED_TRACE(secret + " as " + form);
      // A quoted field of a log line escapes quotes and backslashes once more.
      const std::string quoted = nlohmann::json(form).dump();
      EXPECT_EQ(log_text.find(form), std::string::npos) << log_text;
      EXPECT_EQ(log_text.find(quoted.substr(1, quoted.size() - 2)), std::string::npos) << log_text;
      for (const PageAnswer& e : errors) EXPECT_EQ(e.body.find(form), std::string::npos) << e.body;
    }
  }
}

}  // namespace
}  // namespace quorbel
