#include "vendor/vendor.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include "http/http_request.h"
#include "http/inet_request.h"
#include "http/request_limits.h"
#include "json/json_object.h"
#include "text/encoding.h"

#ifndef QIHE_VENDOR_HOST
#define QIHE_VENDOR_HOST ""
#endif

namespace qihe {
namespace {

constexpr std::int32_t kWideWidth = 770;
constexpr char kNoticePath[] = "/api-index-get_notice_alert?soft_id=15";
constexpr char kAdPath[] = "/api-index-get_ad?soft_id=15&ad_ids=7";
constexpr char kTitleGap[] = "   ";

Text& Host() {
  static Text host = QIHE_VENDOR_HOST;
  return host;
}

std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}

VendorLimits& Limits() {
  static VendorLimits limits;
  return limits;
}

Text Address(const Text& host, const char* path) { return "http://" + host + path; }

// A text as a 32-bit integer: the leading whole number after blanks, 0 when
// there is none, held at the type's limits.
std::int32_t ToInt32(const Text& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      value = static_cast<long long>(INT_MAX) + 1;
      break;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

// The bytes of a GBK double-byte character.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// The advertisement: the answer loaded and read, each update posted as soon
// as its value is known.
void LoadAdvertisement(const Text& host, const VendorLimits& limits, const VendorPost& post,
                       const std::atomic<bool>& stop) {
  JsonObject json;
  Text answer;
  {
    ScopedRequestLimits scoped({.deadlineMs = limits.answerDeadlineMs,
                                .maxResponseBytes = limits.answerMaxBytes,
                                .stop = &stop});
    answer = Utf8ToGbk(HttpRequest(Address(host, kAdPath)));
  }
  if (stop.load()) return;
  answer = ReplacePairs(answer, std::nullopt, 1, true, "\\/", "/");
  json.Load(answer);
  if (ToInt32(json.GetText("data.[1].id")) <= 0) return;

  // Each value is posted as soon as it is read, so the window stays wide and
  // titled whatever the image download does.
  post([](VendorWindow& window) { window.SetWidth(kWideWidth); });
  const Text title = SafeTitle(json.GetText("data.[1].title"));
  post([title](VendorWindow& window) { window.SetTitle(window.Title() + kTitleGap + title); });

  // Only a web address is asked for its picture; anything else (a file, ftp,
  // no host) gives an empty picture without a request.
  const Text imageAddress = json.GetText("data.[1].imgurl");
  Bytes image;
  if (IsWebAddress(imageAddress)) {
    ScopedRequestLimits scoped({.deadlineMs = limits.pictureDeadlineMs,
                                .maxResponseBytes = limits.pictureMaxBytes,
                                .stop = &stop});
    image = InetRequest(imageAddress);
  }
  post([image = std::move(image)](VendorWindow& window) { window.SetPicture(image); });
  const Text tag = json.GetText("data.[1].url");
  post([tag](VendorWindow& window) { window.SetTag(tag); });
}

// Makes each update at once on `window`.
VendorPost Direct(VendorWindow& window) {
  return [&window](VendorUpdate update) { update(window); };
}

}  // namespace

Text VendorHost() {
  std::lock_guard lock(SettingsMutex());
  return Host();
}

void SetVendorHost(const Text& host) {
  std::lock_guard lock(SettingsMutex());
  Host() = host;
}

VendorLimits CurrentVendorLimits() {
  std::lock_guard lock(SettingsMutex());
  return Limits();
}

void SetVendorLimits(const VendorLimits& limits) {
  std::lock_guard lock(SettingsMutex());
  Limits() = limits;
}

void RunVendorRequests(const Text& host, const VendorLimits& limits, const VendorPost& post,
                       const std::atomic<bool>& stop) {
  {
    ScopedRequestLimits scoped({.deadlineMs = limits.noticeDeadlineMs,
                                .maxResponseBytes = limits.noticeMaxBytes,
                                .stop = &stop});
    HttpRequest(Address(host, kNoticePath));  // the notice's answer is not used
  }
  if (stop.load()) return;
  LoadAdvertisement(host, limits, post, stop);
}

void vendor_requests(VendorWindow& window) {
  const std::atomic<bool> never{false};
  RunVendorRequests(VendorHost(), CurrentVendorLimits(), Direct(window), never);
}

void load_advertisement(VendorWindow& window) {
  const std::atomic<bool> never{false};
  LoadAdvertisement(VendorHost(), CurrentVendorLimits(), Direct(window), never);
}

Text SafeTitle(const Text& title) {
  Text safe;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < title.size() && chars < kTitleChars;) {
    const auto c = static_cast<unsigned char>(title[i]);
    if (IsLeadByte(c)) {
      // A double-byte character goes whole; a lead byte without its trail
      // byte (cut off, or followed by something else) is no character.
      if (i + 1 < title.size() && IsTrailByte(static_cast<unsigned char>(title[i + 1]))) {
        safe.append(title, i, 2);
        ++chars;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (c >= 0x20 && c != 0x7F && c != 0x80 && c != 0xFF) {
      safe.push_back(static_cast<char>(c));
      ++chars;
    }
    ++i;
  }
  return safe;
}

struct VendorWorker::State {
  std::mutex mutex;
  std::condition_variable ended;
  VendorPost post;  // empty once stopped
  bool finished = false;
  std::atomic<bool> stop{false};
};

VendorWorker::~VendorWorker() { Stop(); }

void VendorWorker::Start(VendorPost post) {
  if (state_) return;
  state_ = std::make_shared<State>();
  state_->post = std::move(post);
  thread_ = std::thread([state = state_, host = VendorHost(), limits = CurrentVendorLimits()] {
    // Posting happens under the lock, so Stop knows that none is under way.
    const VendorPost post = [&state](VendorUpdate update) {
      std::lock_guard lock(state->mutex);
      if (state->post) state->post(std::move(update));
    };
    RunVendorRequests(host, limits, post, state->stop);
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->ended.notify_all();
  });
}

void VendorWorker::Stop() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->stop = true;
  state_->post = nullptr;
  const bool ended = state_->ended.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                                            [this] { return state_->finished; });
  lock.unlock();
  if (thread_.joinable()) {
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();  // it holds its own share of the state
    }
  }
}

bool VendorWorker::Finished() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

bool IsWebAddress(const Text& address) {
  std::size_t schemeEnd = address.find("://");
  if (schemeEnd == Text::npos) return false;
  Text scheme = address.substr(0, schemeEnd);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  const std::size_t hostStart = schemeEnd + 3;
  if (hostStart >= address.size() || address[hostStart] == '/') return false;
  // No blanks or control characters anywhere: such a text is not one address.
  for (unsigned char c : address) {
    if (c <= ' ' || c == 0x7F) return false;
  }
  return true;
}

void open_advertisement(VendorWindow& window, std::int32_t x, std::int32_t y, std::int32_t keys) {
  (void)x;
  (void)y;
  (void)keys;
  const Text address = window.Tag();
  if (IsWebAddress(address)) window.OpenAddress(address);
}

}  // namespace qihe
