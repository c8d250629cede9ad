#pragma once
// The vendor service: the start-up notice request and the advertisement.
//
// The routines reach the window only through VendorWindow, which the shell
// implements, so this folder needs nothing of the window toolkit. Everything
// here runs on the window's thread.

#include <cstdint>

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

// The vendor service host ("host" or "host:port"), fixed when the program is
// built (VENDOR_HOST). Empty: the requests fail at once, before any traffic.
Text VendorHost();
// Points the requests at another host; for tests and demonstrations.
void SetVendorHost(const Text& host);

// Sends the notice request, then loads the advertisement into `window`.
// Called once, as the last step of the window's created handler.
void vendor_requests(VendorWindow& window);

// Asks the service for its advertisement and, when it names one, widens the
// window, adds the title, shows the picture and keeps the address in the tag.
void load_advertisement(VendorWindow& window);

// True for an absolute http or https address with a host: the only kind of
// address the picture box hands to the browser.
bool IsWebAddress(const Text& address);

// Left mouse button pressed on the picture box (x, y and the key state are
// those of the event, and not used): opens the tag's address when it is a web
// address; anything else (empty, file:, a path, a launcher) opens nothing.
void open_advertisement(VendorWindow& window, std::int32_t x, std::int32_t y, std::int32_t keys);

}  // namespace qihe
