#include "vendor/vendor.h"

namespace qihe {

void vendor_requests(VendorWindow& window) { (void)window; }

void open_advertisement(VendorWindow& window, std::int32_t x, std::int32_t y, std::int32_t keys) {
  (void)window;
  (void)x;
  (void)y;
  (void)keys;
}

}  // namespace qihe
