#pragma once
// The vendor service: the start-up notice request and the advertisement.
//
// The routines reach the window only through VendorWindow, which the shell
// implements, so this folder needs nothing of the window toolkit.
//
// Threads. The window starts the requests on a VendorWorker: the notice, the
// advertisement request, the JSON load and the picture download run there,
// one after the other, and never on the window's thread. What they change on
// the window goes back as VendorUpdates, which the window's face posts to its
// own thread and runs in the order they were made: width, title, picture,
// tag. Each request has a deadline and a byte cap (VendorLimits) on top of
// the request routines' own timeouts; an answer cut off by either counts as
// no answer, so no advertisement shows.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/types.h"

namespace qihe {

// What the advertisement reads and writes of the main window and of its
// picture box.
class VendorWindow {
 public:
  virtual ~VendorWindow() = default;

  // The window's width in pixels; widening it brings the picture box into view.
  virtual std::int32_t Width() const = 0;
  virtual void SetWidth(std::int32_t width) = 0;
  // The window's title.
  virtual Text Title() const = 0;
  virtual void SetTitle(const Text& title) = 0;
  // The picture box's picture: the bytes of an image file; bytes that do not
  // decode as an image leave the box empty.
  virtual void SetPicture(const Bytes& image) = 0;
  // The picture box's tag: a text kept for the click handler ("" until set).
  virtual Text Tag() const = 0;
  virtual void SetTag(const Text& tag) = 0;
  // Hands an address to the system's default handler (the web browser).
  virtual void OpenAddress(const Text& address) = 0;
};

// One change to the window, made on the window's thread:
//   post([width](VendorWindow& w) { w.SetWidth(width); });
using VendorUpdate = std::function<void(VendorWindow&)>;
// Carries an update to the window's thread (the face puts it on its event
// queue). Updates run in the order they were posted.
using VendorPost = std::function<void(VendorUpdate)>;

// The deadline of each request (its whole exchange, however slowly the data
// comes) and the bytes each may receive (header block and body together).
struct VendorLimits {
  std::int64_t noticeDeadlineMs = 4000;
  std::int64_t answerDeadlineMs = 4000;
  std::int64_t pictureDeadlineMs = 10000;
  std::int64_t noticeMaxBytes = 64 << 10;
  std::int64_t answerMaxBytes = 64 << 10;
  std::int64_t pictureMaxBytes = 8 << 20;
};

// The vendor service host ("host" or "host:port"), fixed when the program is
// built (VENDOR_HOST). Empty: the requests fail at once, before any traffic.
Text VendorHost();
// Points the requests at another host; for tests and demonstrations.
void SetVendorHost(const Text& host);
// The limits later requests take; the defaults above unless a test set others.
VendorLimits CurrentVendorLimits();
void SetVendorLimits(const VendorLimits& limits);

// Sends the notice request, then loads the advertisement, on the calling
// thread; each update is handed to `post` as soon as it is known. Once `stop`
// is set, a request in progress ends within about 50 ms and no later one
// starts. VendorWorker runs this on its thread.
void RunVendorRequests(const Text& host, const VendorLimits& limits, const VendorPost& post,
                       const std::atomic<bool>& stop);

// The same on the calling thread against `window` directly, each update made
// at once: for a face without a thread of its own, and for tests.
void vendor_requests(VendorWindow& window);

// Asks the service for its advertisement and, when it names one, widens the
// window, adds the title, shows the picture and keeps the address in the tag
// (on the calling thread, as vendor_requests).
void load_advertisement(VendorWindow& window);

// The advertisement title as the title bar gets it: without control
// characters (C0, DEL) or bytes that are no GBK character, and cut to
// kTitleChars characters, a double-byte character counting as one and never
// cut in half. (Bidirectional marks cannot reach it: GBK has none, and the
// conversion from UTF-8 leaves them out.)
//   SafeTitle("a\tb\x7F") == "ab"
inline constexpr std::size_t kTitleChars = 100;
Text SafeTitle(const Text& title);

// The vendor requests on a thread of their own.
//
//   VendorWorker vendor;
//   vendor.Start([queue](VendorUpdate u) { queue->Post(std::move(u)); });
//   ...
//   vendor.Stop();  // the window closes: nothing more is posted
class VendorWorker {
 public:
  VendorWorker() = default;
  // Stops, as Stop does.
  ~VendorWorker();
  VendorWorker(const VendorWorker&) = delete;
  VendorWorker& operator=(const VendorWorker&) = delete;

  // Starts RunVendorRequests with the host and limits in force now, once.
  void Start(VendorPost post);
  // Abandons the requests: once Stop returns, `post` is never called again
  // (and is released). A request in progress is cut off within about 50 ms;
  // Stop waits for that at most kStopWaitMs and otherwise lets the thread end
  // on its own (a name lookup that hangs cannot hold up the program's exit).
  static constexpr int kStopWaitMs = 300;
  void Stop();
  // The thread has made its last request and posted its last update (false
  // before Start).
  bool Finished() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// True for an absolute http or https address with a host: the only kind of
// address the picture box hands to the browser.
bool IsWebAddress(const Text& address);

// Left mouse button pressed on the picture box (the window's thread) (x, y and the key state are
// those of the event, and not used): opens the tag's address when it is a web
// address; anything else (empty, file:, a path, a launcher) opens nothing.
void open_advertisement(VendorWindow& window, std::int32_t x, std::int32_t y, std::int32_t keys);

}  // namespace qihe
