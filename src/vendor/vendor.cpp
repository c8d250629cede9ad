#include "vendor/vendor.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>

#include "http/http_request.h"
#include "http/inet_request.h"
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

Text Address(const char* path) { return "http://" + Host() + path; }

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

}  // namespace

Text VendorHost() { return Host(); }

void SetVendorHost(const Text& host) { Host() = host; }

void vendor_requests(VendorWindow& window) {
  HttpRequest(Address(kNoticePath));  // the notice's answer is not used
  load_advertisement(window);
}

void load_advertisement(VendorWindow& window) {
  JsonObject json;
  Text answer = Utf8ToGbk(HttpRequest(Address(kAdPath)));
  answer = ReplacePairs(answer, std::nullopt, 1, true, "\\/", "/");
  json.Load(answer);
  if (ToInt32(json.GetText("data.[1].id")) <= 0) return;

  // Each value is written as soon as it is read, so the window stays wide and
  // titled whatever the image download does.
  window.SetWidth(kWideWidth);
  window.SetTitle(window.Title() + kTitleGap + json.GetText("data.[1].title"));
  window.SetPicture(InetRequest(json.GetText("data.[1].imgurl")));
  window.SetTag(json.GetText("data.[1].url"));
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
