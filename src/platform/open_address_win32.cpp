#include <windows.h>

#include "platform/open_address.h"
// windows.h first: shellapi.h builds on it.
#include <shellapi.h>

#include <string>
#include <string_view>

#include "platform/wide_win32.h"

namespace qihe {
namespace {

// Only web addresses go to the shell: anything else (a program, a file, a
// "file:" or custom-scheme address) would be started or opened by it.
bool IsWebAddress(const Text& address) {
  const auto starts = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

bool OpenAddress(const Text& address) {
  if (!IsWebAddress(address)) return false;
  const std::wstring target = Wide(address);
  // ShellExecuteW returns a value above 32 on success; it hands the address
  // to the default browser and returns without waiting for it.
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

bool OpenFolder(const Text& folder) {
  std::wstring target = Wide(folder);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  for (wchar_t& c : target) {
    if (c == L'/') c = L'\\';  // Explorer takes the system's separators
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"explore", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace qihe
