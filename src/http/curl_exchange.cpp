#include "http/curl_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "http/headers.h"

namespace qihe {
namespace {

std::mutex& CaMutex() {
  static std::mutex m;
  return m;
}
std::string& CaFile() {
  static std::string path;
  return path;
}

bool SameHeaderName(std::string_view line, std::string_view name) {
  const std::size_t end = line.find_first_of(":;");
  if (end == std::string_view::npos) return false;
  return LowerAscii(TrimSpaces(line.substr(0, end))) == LowerAscii(name);
}

// Whether a failed transfer never got its request out: the name could not be
// resolved, the connection, the TLS handshake or the proxy tunnel failed, or
// sending failed.
bool IsSendFailure(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
    case CURLE_INTERFACE_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

// Blocks of a body whose length is not declared; also libcurl's receive buffer.
constexpr std::size_t kBodyBlock = 1 << 20;
constexpr long kReceiveBuffer = 256 << 10;
// How often a running exchange looks at its deadline and stop flag.
constexpr std::int64_t kCheckMs = 50;

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void SetCaFileForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(CaMutex());
  CaFile() = path;
}

bool CurlHeaderLine(std::string_view line, std::string& out) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (value.empty()) {
    // "Name:" alone would tell libcurl to drop the header; "Name;" sends "Name:".
    out = std::string(line.substr(0, colon)) + ";";
  } else {
    out = std::string(line);
  }
  return true;
}

CurlExchange::~CurlExchange() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
}

std::unique_ptr<Exchange> NewExchange(ExchangeApi) { return std::make_unique<CurlExchange>(); }

bool ExchangePlatformReady(ExchangeApi) { return CurlExchange::PlatformReady(); }

bool CurlExchange::PlatformReady() {
  static const bool ready = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->protocols == nullptr) return false;
    bool http = false;
    bool https = false;
    for (const char* const* p = info->protocols; *p != nullptr; ++p) {
      if (std::strcmp(*p, "http") == 0) http = true;
      if (std::strcmp(*p, "https") == 0) https = true;
    }
    return http && https;
  }();
  return ready;
}

bool CurlExchange::Open() {
  limits_ = CurrentRequestLimits();
  started_ = std::chrono::steady_clock::now();
  easy_ = curl_easy_init();
  if (easy_ == nullptr) return false;
  std::string caFile;
  {
    std::lock_guard<std::mutex> lock(CaMutex());
    caFile = CaFile();
  }
  bool ok =
      curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlExchange::OnHeader) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlExchange::OnBody) == CURLE_OK &&
      curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this) == CURLE_OK;
  if (ok && !caFile.empty()) {
    ok = curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  return ok;
}

bool CurlExchange::SetTimeouts(std::int64_t waitMs) {
  if (waitMs < 1) return false;
  waitMs_ = waitMs;
  return curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(waitMs)) == CURLE_OK;
}

bool CurlExchange::SetTarget(const std::string& url) {
  target_ = url;
  return curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) == CURLE_OK;
}

bool CurlExchange::SetProxy(const std::string& proxyUrl) {
  if (proxyUrl.empty()) return curl_easy_setopt(easy_, CURLOPT_PROXY, "") == CURLE_OK;
  return curl_easy_setopt(easy_, CURLOPT_PROXY, proxyUrl.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_PROXYTYPE, long{CURLPROXY_HTTP}) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_NOPROXY, "") == CURLE_OK;
}

bool CurlExchange::SetMethod(const std::string& verb, std::span<const std::uint8_t> body) {
  const char* data = body.empty() ? "" : reinterpret_cast<const char*>(body.data());
  const auto size = static_cast<curl_off_t>(body.size());
  auto withBody = [&] {
    return curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, size) == CURLE_OK &&
           curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, data) == CURLE_OK;
  };
  if (verb == "HEAD") {
    // NOBODY drops the request body too. With a body, HEAD goes out like a
    // POST under its own name, and Perform ends the exchange at the answer's
    // header block (libcurl would wait for the body its length declares).
    if (body.empty()) return curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L) == CURLE_OK;
    headWithBody_ = true;
    return withBody() && curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "HEAD") == CURLE_OK &&
           curl_easy_setopt(easy_, CURLOPT_POSTREDIR, long{CURL_REDIR_POST_ALL}) == CURLE_OK;
  }
  if (verb == "POST") return withBody();
  if (verb == "GET" && body.empty())
    return curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  if (!body.empty() || verb == "PUT") {
    // A verb of its own with a body: a redirect repeats both (except GET, which
    // a 301/302/303 turns into a plain GET).
    return withBody() && curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str()) == CURLE_OK &&
           (verb == "GET" ||
            curl_easy_setopt(easy_, CURLOPT_POSTREDIR, long{CURL_REDIR_POST_ALL}) == CURLE_OK);
  }
  return curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, verb.c_str()) == CURLE_OK;
}

bool CurlExchange::SetServerCredentials(const std::string& user, const std::string& password) {
  return curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, long{CURLAUTH_BASIC}) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_USERNAME, user.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK;
}

bool CurlExchange::SetProxyCredentials(const std::string& user, const std::string& password) {
  return curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, long{CURLAUTH_BASIC}) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, user.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, password.c_str()) == CURLE_OK;
}

bool CurlExchange::SetCookieStore(bool on) {
  cookieStore_ = on;
  // An empty file name starts an in-memory store that reads no file.
  if (on) return curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "") == CURLE_OK;
  return true;
}

bool CurlExchange::SetFollowRedirects(bool follow) {
  follow_ = follow;
  return curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) == CURLE_OK;
}

bool CurlExchange::SetUserAgent(const std::string& agent) {
  return curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK;
}

bool CurlExchange::SetHeaders(const std::vector<std::string>& lines, bool viaProxy) {
  headerLines_.clear();
  for (const std::string& line : lines) {
    std::string curlLine;
    if (!CurlHeaderLine(line, curlLine)) return false;
    headerLines_.push_back(std::move(curlLine));
  }
  // Lines libcurl would add by itself unless the caller's block names them;
  // "Name:" with nothing after it tells libcurl to leave that header out.
  std::vector<std::string_view> suppressed = {"Accept", "Expect", "Content-Type"};
  if (viaProxy) suppressed.push_back("Proxy-Connection");
  for (std::string_view name : suppressed) {
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return SameHeaderName(line, name);
    });
    if (!named) headerLines_.push_back(std::string(name) + ":");
  }
  headersSet_ = true;
  return true;
}

bool CurlExchange::ApplyHeaders() {
  if (!headersSet_) return true;
  // With a cookie store, libcurl writes the store's cookies on a Cookie line
  // of its own; the caller's cookies join that line (after the store's), so
  // that a request never carries two.
  std::string callerCookies;
  for (const std::string& line : headerLines_) {
    if (cookieStore_ && SameHeaderName(line, "Cookie")) {
      const std::string value =
          TrimSpaces(std::string_view(line).substr(line.find_first_of(":;") + 1));
      if (!value.empty()) callerCookies += (callerCookies.empty() ? "" : "; ") + value;
      continue;
    }
    curl_slist* next = curl_slist_append(headerList_, line.c_str());
    if (next == nullptr) return false;
    headerList_ = next;
  }
  if (!StoreCallerCookies(callerCookies)) return false;
  return curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_) == CURLE_OK;
}

bool CurlExchange::StoreCallerCookies(std::string_view cookies) {
  if (cookies.empty()) return true;
  // Host-only cookies of the first request's host: they go out on the store's
  // one Cookie line, and never to another host that a redirect leads to.
  std::string host;
  if (CURLU* url = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(url, CURLUPART_URL, target_.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = part;
    }
    curl_free(part);
    curl_url_cleanup(url);
  }
  if (host.empty()) return false;
  // The store sends the newest cookie first: the caller's go in from the
  // last, so they keep the caller's order (after any a redirect sets).
  std::vector<std::string> lines;
  while (!cookies.empty()) {
    const std::size_t end = std::min(cookies.find(';'), cookies.size());
    const std::string pair = TrimSpaces(cookies.substr(0, end));
    cookies.remove_prefix(std::min(end + 1, cookies.size()));
    const std::size_t eq = pair.find('=');
    if (pair.empty() || eq == 0 || eq == std::string::npos ||
        pair.find('\t') != std::string::npos) {
      continue;
    }
    // Netscape form: domain, subdomains, path, secure, expiry, name, value.
    lines.push_back(host + "\tFALSE\t/\tFALSE\t0\t" + pair.substr(0, eq) + "\t" +
                    pair.substr(eq + 1));
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (curl_easy_setopt(easy_, CURLOPT_COOKIELIST, line->c_str()) != CURLE_OK) return false;
  }
  return true;
}

std::size_t CurlExchange::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* ex = static_cast<CurlExchange*>(self);
  const std::size_t n = size * count;
  ex->received_ += n;
  if (ex->OverCap(ex->received_)) {
    ex->cutOff_ = true;
    return 0;  // libcurl ends the transfer at once
  }
  std::string_view line(data, n);
  const bool statusLine = line.substr(0, 5) == "HTTP/";
  if (statusLine && (ex->headers_.empty() || ex->blockComplete_)) {
    // A new response (after an interim answer or a redirect): only the last counts.
    ex->headers_.clear();
    ex->text_.Clear();
    ex->bytes_.Clear();
    ex->blockComplete_ = false;
  }
  if (ex->blockComplete_) return n;  // trailers after a chunked body
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  ex->headers_.append(line);
  ex->headers_.append("\r\n");
  if (line.empty()) ex->blockComplete_ = true;
  return n;
}

std::size_t CurlExchange::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* ex = static_cast<CurlExchange*>(self);
  const std::size_t n = size * count;
  ex->received_ += n;
  return ex->AppendBody(data, n) ? n : 0;  // 0: libcurl ends the transfer at once
}

bool CurlExchange::OverCap(std::uint64_t bytes) const {
  return limits_.maxResponseBytes > 0 &&
         bytes > static_cast<std::uint64_t>(limits_.maxResponseBytes);
}

bool CurlExchange::AppendBody(const char* data, std::size_t n) {
  if (OverCap(received_)) {
    cutOff_ = true;
    return false;
  }
  std::size_t firstCapacity = 0;
  if (text_.size == 0 && bytes_.size == 0) {
    // The first bytes: a declared length gets one block of that size, unless
    // it lies beyond the cap, which ends the exchange before the body is read.
    curl_off_t expected = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) != CURLE_OK) {
      expected = -1;
    }
    if (expected > 0 && OverCap(received_ - n + static_cast<std::uint64_t>(expected))) {
      cutOff_ = true;
      return false;
    }
    if (expected > 0 && expected < (curl_off_t{1} << 30)) {
      firstCapacity = static_cast<std::size_t>(expected);
    }
  }
  if (asBytes_) {
    bytes_.Append(data, n, firstCapacity);
  } else {
    text_.Append(data, n, firstCapacity);
  }
  return true;
}

template <typename Buffer>
void CurlExchange::Blocks<Buffer>::Append(const char* data, std::size_t n,
                                          std::size_t firstCapacity) {
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < n) {
    // Full (or the first bytes): a new block, instead of moving what arrived so far.
    blocks.emplace_back();
    const std::size_t capacity =
        blocks.size() == 1 && firstCapacity > 0 ? firstCapacity : kBodyBlock;
    blocks.back().reserve(std::max(capacity, n));
  }
  blocks.back().insert(blocks.back().end(), data, data + n);
  size += n;
}

template <typename Buffer>
Buffer CurlExchange::Blocks<Buffer>::Take() {
  Buffer body;
  if (blocks.size() == 1) {
    body = std::move(blocks.front());
  } else {
    body.reserve(size);
    for (Buffer& block : blocks) {
      body.insert(body.end(), block.begin(), block.end());
      Buffer().swap(block);  // each block goes as soon as it is copied
    }
  }
  Clear();
  return body;
}

std::string CurlExchange::TakeBodyText() { return text_.Take(); }

Bytes CurlExchange::TakeBodyBytes() { return bytes_.Take(); }

bool CurlExchange::FinalBlockComplete() const {
  if (!blockComplete_) return false;
  // "HTTP/1.1 302 Found": the code follows the first space.
  const std::size_t space = headers_.find(' ');
  int status = 0;
  if (space != std::string::npos) status = std::atoi(headers_.c_str() + space + 1);
  if (status >= 100 && status < 200) return false;
  if (follow_ && IsRedirectStatus(status) && FindText(headers_, "\r\nLocation:", 1, true) != -1) {
    return false;  // libcurl was on its way to the next hop
  }
  return true;
}

ExchangeOutcome CurlExchange::Perform() {
  if (!ApplyHeaders()) {
    code_ = CURLE_OUT_OF_MEMORY;
    return ExchangeOutcome::kNotSent;
  }
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    code_ = CURLE_OUT_OF_MEMORY;
    return ExchangeOutcome::kNotSent;
  }
  if (curl_multi_add_handle(multi, easy_) != CURLM_OK) {
    curl_multi_cleanup(multi);
    code_ = CURLE_FAILED_INIT;
    return ExchangeOutcome::kNotSent;
  }
  const LoopEnd end = RunTransfer(multi);
  code_ = ResultOf(multi, end);
  curl_multi_remove_handle(multi, easy_);
  curl_multi_cleanup(multi);
  return OutcomeOf(end);
}

CurlExchange::LoopEnd CurlExchange::RunTransfer(CURLM* multi) {
  using Clock = std::chrono::steady_clock;
  const auto limit = std::chrono::milliseconds(waitMs_);
  const int pollMs = static_cast<int>(std::min<std::int64_t>(waitMs_, kCheckMs));
  const bool hasDeadline = limits_.deadlineMs > 0;
  const auto deadline = started_ + std::chrono::milliseconds(limits_.deadlineMs);
  auto stopped = [&] {
    return (limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed)) ||
           (hasDeadline && Clock::now() >= deadline);
  };
  if (stopped()) return LoopEnd::kStopped;  // a stop before anything went out sends nothing
  auto lastMove = Clock::now();
  std::uint64_t seenIn = 0;
  curl_off_t seenOut = 0;
  int running = 1;
  for (;;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return LoopEnd::kFailed;
    if (running == 0 || cutOff_) return LoopEnd::kDone;
    if (headWithBody_ && FinalBlockComplete()) return LoopEnd::kDone;  // HEAD's answer has no body
    if (stopped()) return LoopEnd::kStopped;
    curl_off_t out = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &out);
    const auto now = Clock::now();
    if (received_ != seenIn || out != seenOut) {
      seenIn = received_;
      seenOut = out;
      lastMove = now;
    } else if (now - lastMove > limit) {
      return LoopEnd::kStalled;
    }
    if (curl_multi_poll(multi, nullptr, 0, pollMs, nullptr) != CURLM_OK) return LoopEnd::kFailed;
  }
}

CURLcode CurlExchange::ResultOf(CURLM* multi, LoopEnd end) {
  if (end == LoopEnd::kStalled) return CURLE_OPERATION_TIMEDOUT;
  if (end == LoopEnd::kFailed) return CURLE_RECV_ERROR;
  CURLcode result = CURLE_RECV_ERROR;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) result = msg->data.result;
  }
  return result;
}

ExchangeOutcome CurlExchange::OutcomeOf(LoopEnd end) {
  if (end == LoopEnd::kStopped || cutOff_) {
    code_ = CURLE_ABORTED_BY_CALLBACK;
    text_.Clear();
    bytes_.Clear();
    return ExchangeOutcome::kCutOff;
  }
  if (headWithBody_ && FinalBlockComplete()) {
    code_ = CURLE_OK;
    text_.Clear();
    bytes_.Clear();
    return ExchangeOutcome::kComplete;
  }
  // A connection that closes inside the header block can end "successfully".
  if (code_ == CURLE_OK && blockComplete_) return ExchangeOutcome::kComplete;
  if (FinalBlockComplete()) return ExchangeOutcome::kBodyBroken;
  if (received_ == 0) {
    if (IsSendFailure(code_)) return ExchangeOutcome::kNotSent;
    if (code_ == CURLE_OPERATION_TIMEDOUT) {
      // Timed out before the connection (and TLS, and the tunnel) was up?
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer == 0) return ExchangeOutcome::kNotSent;
    }
  }
  return ExchangeOutcome::kNoResponse;
}

}  // namespace qihe
