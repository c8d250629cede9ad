#include "engine/crc32.h"

#include <algorithm>

#if QIHE_CRC_ISAL
#include <isa-l/crc.h>
#else
#include <zlib.h>
#endif

namespace qihe {

void Crc32::Update(std::span<const std::uint8_t> bytes) {
  // Both libraries take 64-bit lengths on 64-bit builds; the 1 GiB steps keep
  // 32-bit builds (zlib's z_size_t) exact as well.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kStep);
#if QIHE_CRC_ISAL
    value_ = crc32_gzip_refl(value_, bytes.data(), n);
#else
    value_ = static_cast<std::uint32_t>(crc32_z(value_, bytes.data(), n));
#endif
    bytes = bytes.subspan(n);
  }
}

void Crc32::Update(std::string_view bytes) {
  Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qihe
