/*
 * Turns the window's choices into named texts and back, and keeps such texts in a file. Loading
 * starts from the defaults in Choices and replaces a text or the unit only when the stored form
 * passes its check; saving checks nothing. The file store parses its file once, when made, and
 * answers Get from its map.
 */
#include "shell/choices.h"

#include <string>
#include <utility>

#include "platform/file.h"

namespace qihe {
namespace {

// A text of digits alone, at most `most` of them: what the number boxes hold.
bool Digits(const Text& text, std::size_t most) {
  if (text.empty() || text.size() > most) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Text Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

Choices LoadChoices(const ChoiceStore& store) {
  Choices choices;
  // A name never set reads as "", which Digits refuses, so the default "2" stays.
  if (Text count = store.Get("count"); Digits(count, 9)) choices.count = count;
  if (Text size = store.Get("size"); Digits(size, 9)) choices.size = size;
  if (Text unit = store.Get("unit"); unit.size() == 1 && unit[0] >= '0' && unit[0] <= '2') {
    choices.unit = unit[0] - '0';
  }
  // The flags have no check: whatever isn't exactly "1", a missing entry included, reads as false.
  choices.volumes = store.Get("volumes") == "1";
  choices.recovery = store.Get("recovery") == "1";
  if (Text recovery = store.Get("recoveryCount"); Digits(recovery, 3)) {
    choices.recoveryCount = recovery;
  }
  choices.page = store.Get("page") == "1";
  return choices;
}

void SaveChoices(ChoiceStore& store, const Choices& choices) {
  store.Set("count", choices.count);
  store.Set("size", choices.size);
  store.Set("unit", std::to_string(choices.unit));
  store.Set("volumes", Flag(choices.volumes));
  store.Set("recovery", Flag(choices.recovery));
  store.Set("recoveryCount", choices.recoveryCount);
  store.Set("page", Flag(choices.page));
}

FileChoiceStore::FileChoiceStore(Text path) : path_(std::move(path)) {
  const Bytes bytes = ReadWholeFile(path_);
  const std::string text(bytes.begin(), bytes.end());
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    // A last line without a newline still counts; `from` then passes the end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first "=", so "a=b=c" gives "a" the value "b=c". Lines without "=" are
    // dropped, and the next Set writes the file without them.
    if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    from = end + 1;
  }
}

Text FileChoiceStore::Get(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? Text() : found->second;
}

void FileChoiceStore::Set(const std::string& name, const Text& value) {
  Text kept = value;
  std::erase_if(kept, [](char c) { return c == '\r' || c == '\n'; });  // one line a choice
  values_[name] = std::move(kept);
  std::string text;
  for (const auto& [key, kept] : values_) text += key + "=" + kept + "\r\n";
  (void)MakeFolders(path_.substr(0, path_.rfind('/') + 1));
  (void)WriteWholeFile(path_, Bytes(text.begin(), text.end()));
}

}  // namespace qihe
