#include "support/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/http_request_checks.h"

namespace quorbel::http {
namespace {

// libcurl's global set-up is not thread-safe and must finish before the first handle
// exists; a function-local static runs it exactly once, whichever thread comes first.
const Status& global_init() {
  static const Status status = []() -> Status {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      return error(std::string("HTTP client setup failed: ") + curl_easy_strerror(rc));
    }
    return {};
  }();
  return status;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// The request's header lines; libcurl keeps only a pointer to them.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(head_); }

  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(head_, line.c_str());
    if (next == nullptr) return false;
    head_ = next;
    return true;
  }
  curl_slist* get() const { return head_; }

 private:
  curl_slist* head_ = nullptr;
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Collects the answer. Header lines of interim answers (100 Continue) and of followed
// redirects are dropped when the next status line arrives.
struct Exchange {
  Response response;
  std::size_t max_body = kUnlimited;
  bool over_limit = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (n > ex->max_body || ex->response.body.size() > ex->max_body - n) {
    ex->over_limit = true;
    return 0;  // makes libcurl stop with a write error
  }
  ex->response.body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return n;
  auto& headers = ex->response.headers;
  if (line.substr(0, 5) == "HTTP/") {
    headers.clear();
  } else {
    add_answer_header_line(headers, line);
  }
  return n;
}

// Streams one multipart part from the caller's request, so that large file bytes are
// not copied into libcurl.
struct PartSource {
  const std::string* data = nullptr;
  std::size_t pos = 0;
};

std::size_t on_part_read(char* buffer, std::size_t size, std::size_t count, void* arg) {
  auto* src = static_cast<PartSource*>(arg);
  const std::size_t n = std::min(size * count, src->data->size() - src->pos);
  std::memcpy(buffer, src->data->data() + src->pos, n);
  src->pos += n;
  return n;
}

int on_part_seek(void* arg, curl_off_t offset, int origin) {
  auto* src = static_cast<PartSource*>(arg);
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  if (offset < 0 || static_cast<std::size_t>(offset) > src->data->size()) {
    return CURL_SEEKFUNC_FAIL;
  }
  src->pos = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Feeds a streamed body to libcurl; the first read error is kept for the answer.
struct StreamSource {
  const StreamBody* body = nullptr;
  std::optional<std::string> error;
};

std::size_t on_stream_read(char* buffer, std::size_t size, std::size_t count, void* arg) {
  auto* src = static_cast<StreamSource*>(arg);
  Result<std::size_t> n = src->body->read(buffer, size * count);
  if (!n.ok()) {
    src->error = n.error_text();
    return CURL_READFUNC_ABORT;
  }
  return std::min(*n, size * count);
}

std::string transport_error(CURLcode rc, const char* detail) {
  std::string general = curl_easy_strerror(rc);
  if (detail[0] == '\0') return general;
  std::string specific = detail;
  while (!specific.empty() && (specific.back() == '\n' || specific.back() == ' ')) {
    specific.pop_back();
  }
  if (specific.empty() || specific == general) return general;
  if (specific.find(general) != std::string::npos) return specific;
  return general + ": " + specific;
}

}  // namespace

Result<Response> send(const Request& request) {
  if (const Status& init = global_init(); !init.ok()) return init.error();
  if (Status valid = validate(request); !valid.ok()) return valid.error();

  // Everything the handle points to is declared first, so that it outlives the handle.
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  std::vector<PartSource> sources;
  StreamSource stream_source;
  HeaderList header_lines;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return error("HTTP client setup failed");
  CURL* h = easy.get();

  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  Exchange ex;
  ex.max_body = request.max_body;

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Time-outs are measured without SIGALRM; a signal would hit whichever thread runs.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);

  // The body and the content type it implies.
  std::string implied_type;
  const bool has_body = !std::holds_alternative<std::monostate>(request.body);
  auto set_fields = [&](const std::string& bytes) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, bytes.data());
  };
  if (const auto* raw = std::get_if<RawBody>(&request.body)) {
    set_fields(raw->bytes);
    implied_type = raw->content_type;
  } else if (const auto* json = std::get_if<JsonBody>(&request.body)) {
    set_fields(json->text);
    implied_type = "application/json";
  } else if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
    stream_source.body = stream;
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(stream->size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_stream_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &stream_source);
    implied_type = stream->content_type;
  } else if (const auto* form = std::get_if<MultipartBody>(&request.body)) {
    mime.reset(curl_mime_init(h));
    if (!mime) return error("HTTP client setup failed");
    sources.resize(form->parts.size());
    for (std::size_t i = 0; i < form->parts.size(); ++i) {
      const Part& p = form->parts[i];
      curl_mimepart* part = curl_mime_addpart(mime.get());
      if (part == nullptr) return error("HTTP client setup failed");
      curl_mime_name(part, escape_form_name(p.name).c_str());
      sources[i].data = &p.value;
      curl_mime_data_cb(part, static_cast<curl_off_t>(p.value.size()), on_part_read, on_part_seek,
                        nullptr, &sources[i]);
      if (p.filename) curl_mime_filename(part, escape_form_name(*p.filename).c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  }

  const std::string& method = request.method;
  if (method == "GET" && !has_body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !has_body) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (!has_body && method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Header lines. An empty value needs libcurl's "Name;" form; "Name:" would remove it.
  auto append = [&](const std::string& line) { return header_lines.add(line); };
  for (const auto& [name, value] : request.headers) {
    if (ascii_iequal(name, "Expect")) continue;
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return error("HTTP client setup failed");
    }
  }
  const bool uses_fields = std::holds_alternative<RawBody>(request.body) ||
                           std::holds_alternative<JsonBody>(request.body) ||
                           std::holds_alternative<StreamBody>(request.body) ||
                           (!has_body && method == "POST");
  if (uses_fields && !has_header(request.headers, "Content-Type")) {
    // Without a type libcurl would label the bytes as a urlencoded form.
    if (!append(implied_type.empty() ? std::string("Content-Type:")
                                     : "Content-Type: " + implied_type)) {
      return error("HTTP client setup failed");
    }
  }
  // An empty Expect stops libcurl from asking for 100-continue before larger bodies,
  // which costs a round trip or a one-second stall against servers that never answer it.
  if (!append("Expect:")) return error("HTTP client setup failed");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_lines.get());

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (stream_source.error) return error(*stream_source.error);
    if (ex.over_limit) {
      return error("response body exceeds " + std::to_string(request.max_body) + " bytes");
    }
    return error(transport_error(rc, error_buffer));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  ex.response.status = status;
  return std::move(ex.response);
}

}  // namespace quorbel::http
