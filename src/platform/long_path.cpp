/*
 * Turns a full Windows path into its extended-length form by looking at its prefix alone, with no
 * system call. A path that fits none of the cases comes back unchanged.
 */
#include "platform/long_path.h"

namespace qihe {
namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";
constexpr std::wstring_view kShare = L"\\\\";
constexpr std::wstring_view kExtendedShare = L"\\\\?\\UNC\\";

bool StartsWith(std::wstring_view text, std::wstring_view head) {
  // substr stops at the end of a shorter text, which then compares unequal.
  return text.substr(0, head.size()) == head;
}

// "C:\..." (a drive letter, a colon and a separator).
bool IsDrivePath(std::wstring_view path) {
  const bool letter = !path.empty() && ((path[0] >= L'A' && path[0] <= L'Z') ||
                                        (path[0] >= L'a' && path[0] <= L'z'));
  return letter && path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

std::wstring ExtendedPath(std::wstring_view full) {
  // Must precede the share test: "\\?\C:\a" also starts with two separators, and its "?" would
  // pass for a server name.
  if (StartsWith(full, kExtended) || StartsWith(full, kDevice)) return std::wstring(full);
  if (IsDrivePath(full)) return std::wstring(kExtended) + std::wstring(full);
  // "\\server\share\...": a server name follows the two separators.
  if (StartsWith(full, kShare) && full.size() > kShare.size() && full[kShare.size()] != L'\\') {
    return std::wstring(kExtendedShare) + std::wstring(full.substr(kShare.size()));
  }
  return std::wstring(full);
}

}  // namespace qihe
