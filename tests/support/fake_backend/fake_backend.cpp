/*
 * Plays the backend with a transcribe route for multipart uploads, a polish route for chat JSON,
 * and further POST routes added by path. A handler tries its queued replies first, then the bearer
 * token, then builds its own answer; transcribe also checks and records the upload before all
 * that. Queues, routes and uploads are shared with the test under mu_. Some handlers ask auth_
 * while holding mu_, so the lock order is mu_ first, then the sign-in service's own.
 */
#include "fake_backend/fake_backend.h"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quorbel::test {
namespace {

std::uint32_t u32_at(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // Little-endian, read from the highest byte down: 80 3E 00 00 gives 0x3E80, which is 16000. The
  // caller must make sure that four bytes exist at `at`; the cast keeps a byte such as 0x80 from
  // being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

Reply refusal(const std::string& why) {
  Reply r;
  r.status = 400;
  r.body = nlohmann::json{{"error", why}}.dump();
  return r;
}

// The queues are shared between threads, so the caller must hold mu_.
std::optional<Reply> pop(std::deque<Reply>& script) {
  if (script.empty()) return std::nullopt;
  Reply r = std::move(script.front());
  script.pop_front();
  return r;
}

// Checks the order and the fixed values of the form; empty when it is right.
std::string check_form(const FakeBackend::Upload& u) {
  static const std::vector<std::string> kFixed = {"model", "response_format", "temperature",
                                                  "file"};
  // The length is tested first because std::equal reads as many names as kFixed has.
  if (u.part_names.size() < kFixed.size() ||
      !std::equal(kFixed.begin(), kFixed.end(), u.part_names.begin())) {
    return "parts must begin with model, response_format, temperature, file";
  }
  // Steps over the optional parts, each at most once and language before prompt. With prompt first
  // and language after it, `i` stops at 5 and the answer is "unexpected part language".
  std::size_t i = kFixed.size();
  if (i < u.part_names.size() && u.part_names[i] == "language") ++i;
  if (i < u.part_names.size() && u.part_names[i] == "prompt") ++i;
  if (i != u.part_names.size()) return "unexpected part " + u.part_names[i];
  // The lookups cannot throw: the names were matched above, and transcribe() stores each part
  // other than the file in fields.
  if (u.fields.at("model") != "whisper-large-v3") return "model must be whisper-large-v3";
  if (u.fields.at("response_format") != "json") return "response_format must be json";
  if (u.fields.at("temperature") != "0") return "temperature must be 0";
  return "";
}

}  // namespace

FakeBackend::FakeBackend(const FakeAuthService* auth) : auth_(auth) {
  server_.on("POST", "/v1/transcribe",
             [this](const RecordedRequest& request) { return transcribe(request); });
  server_.on("POST", "/v1/polish",
             [this](const RecordedRequest& request) { return polish(request); });
}

FakeBackend::~FakeBackend() { server_.stop(); }

Status FakeBackend::start() { return server_.start(); }

std::string FakeBackend::base_url() const { return server_.url(); }

void FakeBackend::set_transcript(std::string text) {
  std::lock_guard lock(mu_);
  transcript_ = std::move(text);
}

void FakeBackend::script_transcribe(std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  for (Reply& r : replies) transcribe_script_.push_back(std::move(r));
}

void FakeBackend::script_polish(std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  for (Reply& r : replies) polish_script_.push_back(std::move(r));
}

Reply FakeBackend::transcript_reply(std::string_view text) {
  Reply r;
  r.body = nlohmann::json{{"text", text}}.dump();
  return r;
}

Reply FakeBackend::chat_reply(std::string_view content) {
  Reply r;
  nlohmann::json message = {{"role", "assistant"}, {"content", content}};
  // The extra pair of braces makes choices an array holding one object; without it choices would
  // be that object itself.
  r.body =
      nlohmann::json{{"id", "fake"}, {"choices", {{{"index", 0}, {"message", message}}}}}.dump();
  return r;
}

void FakeBackend::add_route(const std::string& path) {
  // Needs mu_. The entry created below marks the path as known, so the server gets one handler per
  // path however often the route is configured.
  if (routes_.contains(path)) return;
  routes_[path];
  // The path is captured by copy, because the handler outlives the caller's string.
  server_.on("POST", path,
             [this, path](const RecordedRequest& request) { return route(path, request); });
}

void FakeBackend::script_route(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  add_route(path);
  for (Reply& r : replies) routes_[path].script.push_back(std::move(r));
}

void FakeBackend::set_route_reply(const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  add_route(path);
  routes_[path].fallback = std::move(reply);
}

void FakeBackend::echo_secrets(const std::string& path, int status) {
  std::lock_guard lock(mu_);
  add_route(path);
  routes_[path].echo = status;
}

Reply FakeBackend::route(const std::string& path, const RecordedRequest& request) {
  std::lock_guard lock(mu_);
  Route& r = routes_[path];
  // Comes before the token check, so a scripted reply reaches a caller without a valid token too.
  if (auto scripted = pop(r.script)) return *scripted;
  if (auto denied = authorise(request)) return *denied;
  if (r.echo) {
    const std::string authorization = request.header("Authorization").value_or("");
    const std::string prefix = "Bearer ";
    Reply echo;
    echo.status = *r.echo;
    echo.content_type = "text/plain";
    // Repeats the whole header, then the bare token in its echoed forms, then the newest refresh
    // token, which the request itself need not have carried. A header without the prefix counts as
    // an empty token here.
    echo.body =
        "refused request with Authorization: " + authorization + "; token " +
        echoed_forms(authorization.starts_with(prefix) ? authorization.substr(prefix.size()) : "") +
        "; refresh " + echoed_forms(auth_ ? auth_->latest_refresh_token() : "");
    return echo;
  }
  // Copied rather than used up, so it answers each later request as well. The 404 below is met
  // when a route was only scripted and its queue has run out.
  if (r.fallback) return *r.fallback;
  Reply missing;
  missing.status = 404;
  missing.body = R"({"error":"no reply set"})";
  return missing;
}

std::vector<RecordedRequest> FakeBackend::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : server_.requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<FakeBackend::Upload> FakeBackend::uploads() const {
  std::lock_guard lock(mu_);
  return uploads_;
}

std::vector<RecordedRequest> FakeBackend::polish_requests() const {
  return requests_to("/v1/polish");
}

std::vector<RecordedRequest> FakeBackend::requests() const { return server_.requests(); }

std::size_t FakeBackend::request_count() const { return server_.request_count(); }

Result<std::size_t> FakeBackend::check_wav(std::string_view b) {
  // The checks below read at fixed offsets up to byte 43, so a shorter input has to be turned away
  // first.
  if (b.size() < 44) return error("shorter than the 44-byte header");
  auto tag = [&](std::size_t at, const char* want) { return b.substr(at, 4) == want; };
  if (!tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") || !tag(36, "data")) {
    return error("chunk tags are not RIFF/WAVE/fmt /data");
  }
  const std::uint32_t data = u32_at(b, 40);
  // The samples must fill everything after the header, so a file with a further chunk behind them
  // is refused.
  if (data != b.size() - 44) return error("data size does not match the bytes");
  if (u32_at(b, 4) != 36 + data) return error("RIFF size is not 36 + data size");
  // The figures depend on each other: 16000 samples a second at 2 bytes each make 32000 bytes a
  // second, with a block size of 2.
  if (u32_at(b, 16) != 16 || u16_at(b, 20) != 1 || u16_at(b, 22) != 1 || u32_at(b, 24) != 16000 ||
      u32_at(b, 28) != 32000 || u16_at(b, 32) != 2 || u16_at(b, 34) != 16) {
    return error("format is not 16 kHz mono 16-bit PCM");
  }
  // Two bytes per sample: a file of 32044 bytes has 32000 bytes of data, so 16000 samples or one
  // second.
  return static_cast<std::size_t>(data / 2);
}

std::optional<Reply> FakeBackend::authorise(const RecordedRequest& request) const {
  // Without a sign-in service no token is asked for and each request may go on; nullopt means
  // permission, a reply means refusal.
  if (!auth_) return std::nullopt;
  const std::optional<std::string> bearer = request.header("Authorization");
  const std::string prefix = "Bearer ";
  if (bearer && bearer->starts_with(prefix) &&
      auth_->is_live_access_token(bearer->substr(prefix.size()))) {
    return std::nullopt;
  }
  Reply r;
  r.status = 401;
  r.body = R"({"error":"unauthorized"})";
  return r;
}

Reply FakeBackend::transcribe(const RecordedRequest& request) {
  Upload u;
  for (const RecordedPart& part : request.parts) {
    u.part_names.push_back(part.name);
    if (part.name == "file") {
      u.file_name = part.filename;
      u.file_type = part.content_type;
      u.file = part.content;
    } else {
      u.fields[part.name] = part.content;
    }
  }
  u.duration_header = request.header("x-merlisk-duration-ms");
  u.authorization = request.header("Authorization");
  u.refusal = check_form(u);
  // Only a correct form of type audio/wav has its bytes examined; another type is recorded without
  // a sample count and is not refused for it.
  if (u.refusal.empty() && u.file_type == "audio/wav") {
    auto wav = check_wav(u.file);
    if (wav.ok()) {
      u.wav_samples = *wav;
    } else {
      u.refusal = "bad WAV: " + wav.error_text();
    }
  }

  std::lock_guard lock(mu_);
  // Copied first, because the upload is moved into uploads_ on the next line.
  const std::string why = u.refusal;
  uploads_.push_back(std::move(u));
  // A refused upload is still recorded, with its reason, and does not use up a scripted reply.
  if (!why.empty()) return refusal(why);
  if (auto scripted = pop(transcribe_script_)) return *scripted;
  if (auto denied = authorise(request)) return *denied;
  return transcript_reply(transcript_);
}

Reply FakeBackend::polish(const RecordedRequest& request) {
  {
    std::lock_guard lock(mu_);
    if (auto scripted = pop(polish_script_)) return *scripted;
  }
  if (auto denied = authorise(request)) return *denied;
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  // A body that is not JSON becomes a discarded value instead of an exception and is refused here.
  if (body.is_discarded() || !body.contains("messages") || body["messages"].size() != 2) {
    return refusal("body must hold two messages");
  }
  std::string content = body["messages"][1].value("content", "");
  const std::string open = "<transcript>", close = "</transcript>";
  // Each tag is removed only at the very start or end: "<transcript>hello</transcript>" becomes
  // "hello". The rest is returned unchanged as the polished text.
  if (content.starts_with(open)) content.erase(0, open.size());
  if (content.ends_with(close)) content.erase(content.size() - close.size());
  return chat_reply(content);
}

}  // namespace quorbel::test
