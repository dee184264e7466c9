// The HTTP client on WinHTTP. Its transport failures are told in the words the Linux
// client gives (libcurl's), which callers and logs already know.
//
// WinHTTP's time-outs are per step (resolve, connect, send, receive), so the one total
// time-out of a request is kept here: before each step the request handle gets what is
// left of it.
#include "support/http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

#include "support/http_request_checks.h"

namespace quorbel::http {
namespace {

using Clock = std::chrono::steady_clock;

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

constexpr std::string_view kBadUrl = "URL using bad/illegal format or missing URL";
constexpr std::string_view kTimedOut = "Timeout was reached";

std::string transport_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return "Couldn't connect to server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "Couldn't resolve host name";
    // Wine reports an expired receive as the socket's own time-out.
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return std::string(kTimedOut);
    case ERROR_WINHTTP_INVALID_URL: return std::string(kBadUrl);
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "Unsupported protocol";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      return "SSL peer certificate or SSH remote key was not OK";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "SSL connect error: the server's certificate or TLS handshake was refused";
    case ERROR_WINHTTP_REDIRECT_FAILED: return "Number of redirects hit maximum amount";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "Weird server reply";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "Failure when receiving data from the peer";
    default:
      return "Failure when receiving data from the peer (os error " + std::to_string(code) + ")";
  }
}

Error last_transport_error() { return error(transport_error(::GetLastError())); }

// What is left of the total time-out; none when there is no limit.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds total)
      : limited_(total.count() > 0), total_(total), end_(Clock::now() + total) {}

  // Gives the request handle what is left for its next step; false once nothing is.
  bool arm(HINTERNET request) const {
    if (!limited_) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
    if (left <= 0) return false;
    const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    // The wait for the answer's head has a time-out of its own (90 s unless set), which
    // the four others leave as it is.
    DWORD head_ms = static_cast<DWORD>(ms);
    return ::WinHttpSetTimeouts(request, ms, ms, ms, ms) != FALSE &&
           ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms,
                              sizeof head_ms) != FALSE;
  }
  Error expired() const {
    return error(std::string(kTimedOut) + ": Operation timed out after " +
                 std::to_string(total_.count()) + " milliseconds");
  }
  // A failed step's error: a time-out in the total's words.
  Error step_failed() const {
    const DWORD code = ::GetLastError();
    if (limited_ && (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT)) return expired();
    return error(transport_error(code));
  }

 private:
  bool limited_;
  std::chrono::milliseconds total_;
  Clock::time_point end_;
};

// The pieces of the body in the order they go out; a piece points into the request, so
// that large file bytes are not copied.
struct BodyPlan {
  std::vector<std::string> owned;
  std::vector<std::string_view> pieces;
  std::uint64_t size = 0;
  std::string content_type;

  void add(std::string_view piece) {
    pieces.push_back(piece);
    size += piece.size();
  }
};

std::string new_boundary() {
  std::random_device random;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%08x%08x", random(), random());
  return std::string(24, '-') + hex;
}

// The multipart body as curl writes it: each part's head, its bytes, a line end; then
// the closing boundary.
void plan_multipart(const MultipartBody& form, BodyPlan& plan) {
  const std::string boundary = new_boundary();
  plan.content_type = "multipart/form-data; boundary=" + boundary;
  std::vector<std::string> heads;
  for (const Part& p : form.parts) {
    std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                       escape_form_name(p.name) + "\"";
    if (p.filename) head += "; filename=\"" + escape_form_name(*p.filename) + "\"";
    head += "\r\n";
    if (p.content_type) head += "Content-Type: " + *p.content_type + "\r\n";
    head += "\r\n";
    heads.push_back(std::move(head));
  }
  heads.push_back("--" + boundary + "--\r\n");
  plan.owned = std::move(heads);  // no more pushes: the views below stay valid
  for (std::size_t i = 0; i < form.parts.size(); ++i) {
    plan.add(plan.owned[i]);
    plan.add(form.parts[i].value);
    plan.add("\r\n");
  }
  plan.add(plan.owned.back());
}

// The answer's header lines from WinHTTP's raw block (the status line first).
Headers parse_headers(std::string_view block) {
  Headers headers;
  bool status_line = true;
  while (!block.empty()) {
    const auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    if (status_line) {
      status_line = false;
      continue;
    }
    add_answer_header_line(headers, line);
  }
  return headers;
}

Result<Response> read_answer(HINTERNET request, const Request& r, const Deadline& deadline) {
  Response response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return error("Weird server reply");
  }
  response.status = static_cast<long>(status);
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes > 0) {
    std::wstring block(bytes / sizeof(wchar_t), L'\0');
    if (::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                              block.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
      block.resize(bytes / sizeof(wchar_t));
      response.headers = parse_headers(narrow(block));
    }
  }
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    if (!deadline.arm(request)) return deadline.expired();
    DWORD got = 0;
    if (!::WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return deadline.step_failed();
    }
    if (got == 0) break;
    if (got > r.max_body || response.body.size() > r.max_body - got) {
      return error("response body exceeds " + std::to_string(r.max_body) + " bytes");
    }
    response.body.append(buffer.data(), got);
  }
  return response;
}

bool write_piece(HINTERNET request, std::string_view piece) {
  while (!piece.empty()) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1 << 20));
    DWORD written = 0;
    if (!::WinHttpWriteData(request, piece.data(), n, &written) || written == 0) return false;
    piece.remove_prefix(written);
  }
  return true;
}

// Sends a streamed body as the caller's reader gives it; its first error ends the request.
Status write_stream(HINTERNET request, const StreamBody& stream, const Deadline& deadline) {
  std::vector<char> buffer(64 * 1024);
  std::uint64_t left = stream.size;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    Result<std::size_t> n = stream.read(buffer.data(), want);
    if (!n.ok()) return n.error();
    if (*n == 0) {
      return error("Operation was aborted by an application callback: the body ended after " +
                   std::to_string(stream.size - left) + " of " + std::to_string(stream.size) +
                   " bytes");
    }
    const std::size_t got = std::min(*n, want);
    if (!deadline.arm(request)) return deadline.expired();
    if (!write_piece(request, std::string_view(buffer.data(), got))) return deadline.step_failed();
    left -= got;
  }
  return {};
}

std::string lower_scheme(std::string_view url) {
  const auto end = url.find("://");
  if (end == std::string_view::npos) return {};
  std::string scheme(url.substr(0, end));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

}  // namespace

Result<Response> send(const Request& request) {
  if (Status valid = validate(request); !valid.ok()) return valid.error();
  const std::string scheme = lower_scheme(request.url);
  if (scheme.empty()) return error(std::string(kBadUrl));
  if (scheme != "http" && scheme != "https") return error("Unsupported protocol");

  std::wstring url = wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    return error(std::string(kBadUrl));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  const Deadline deadline(request.timeout);
  // No agent of the client's own: a request says who it is in its headers, when it does,
  // as on Linux.
  InternetHandle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return error("HTTP client setup failed");
  InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return last_transport_error();
  const std::wstring method = wide(request.method);
  InternetHandle handle(
      ::WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return last_transport_error();
  HINTERNET h = handle.get();

  // No cookies are kept and no Windows credentials offered, as the Linux client does
  // neither; redirects only when asked, and never from https to http.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  if (!request.follow_redirects) features |= WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  DWORD max_redirects = 10;
  ::WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                     sizeof max_redirects);

  BodyPlan plan;
  if (const auto* raw = std::get_if<RawBody>(&request.body)) {
    plan.add(raw->bytes);
    plan.content_type = raw->content_type;
  } else if (const auto* json = std::get_if<JsonBody>(&request.body)) {
    plan.add(json->text);
    plan.content_type = "application/json";
  } else if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
    plan.size = stream->size;
    plan.content_type = stream->content_type;
  } else if (const auto* form = std::get_if<MultipartBody>(&request.body)) {
    plan_multipart(*form, plan);
  }

  std::string lines;
  for (const auto& [name, value] : request.headers) {
    if (ascii_iequal(name, "Expect")) continue;
    lines += name + ": " + value + "\r\n";
  }
  // What the Linux client asks for when the request names nothing.
  if (!has_header(request.headers, "Accept")) lines += "Accept: */*\r\n";
  const bool multipart = std::holds_alternative<MultipartBody>(request.body);
  if (!plan.content_type.empty() && (multipart || !has_header(request.headers, "Content-Type"))) {
    lines += "Content-Type: " + plan.content_type + "\r\n";
  }
  const std::wstring header_block = wide(lines);

  if (!deadline.arm(h)) return deadline.expired();
  if (plan.size > 0xFFFFFFFFull) return error("HTTP client setup failed");
  if (!::WinHttpSendRequest(
          h, header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
          static_cast<DWORD>(header_block.size()), WINHTTP_NO_REQUEST_DATA, 0,
          static_cast<DWORD>(plan.size), 0)) {
    return deadline.step_failed();
  }
  if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
    if (Status sent = write_stream(h, *stream, deadline); !sent.ok()) return sent.error();
  }
  for (std::string_view piece : plan.pieces) {
    if (!deadline.arm(h)) return deadline.expired();
    if (!write_piece(h, piece)) return deadline.step_failed();
  }
  if (!deadline.arm(h)) return deadline.expired();
  if (!::WinHttpReceiveResponse(h, nullptr)) return deadline.step_failed();
  return read_answer(h, request, deadline);
}

}  // namespace quorbel::http
