#pragma once
// The user's last choices in the window, kept from one start to the next:
// the count, the part size and its unit, the volumes box, the recovery box
// and its count, and the join page box. Where they are kept is the face's: a
// ChoiceStore (QSettings on Linux, a file under the roaming application data
// folder on Windows), so that tests keep them in a place of their own.

#include <map>
#include <string>

#include "platform/types.h"

namespace qihe {

struct Choices {
  Text count = "2";   // zhk_1's text
  Text size = "10";   // bjk_1's text
  int unit = 2;       // zhk_2's index: 0 B, 1 KB, 2 MB
  bool volumes = false;
  bool recovery = false;
  Text recoveryCount = "1";  // bjk_rec's text
  bool page = false;         // fxk_3: the join page beside the set

  bool operator==(const Choices&) const = default;
};

// Named texts kept for the user. A name never set reads as "".
class ChoiceStore {
 public:
  virtual ~ChoiceStore() = default;
  virtual Text Get(const std::string& name) const = 0;
  virtual void Set(const std::string& name, const Text& value) = 0;
};

// The choices kept in `store`; what is missing or not of its form keeps the
// window's first choice.
//   store.Set("unit", "7");  LoadChoices(store).unit == 2
Choices LoadChoices(const ChoiceStore& store);
void SaveChoices(ChoiceStore& store, const Choices& choices);

// A store in one file of "name=value" lines, read when made and written
// whole at each Set (the folders to it are made). A file that can't be
// read is an empty store; one that can't be written keeps nothing.
//   FileChoiceStore store("C:/Users/ann/AppData/Roaming/qihe-splitter/choices.ini");
class FileChoiceStore : public ChoiceStore {
 public:
  explicit FileChoiceStore(Text path);
  Text Get(const std::string& name) const override;
  void Set(const std::string& name, const Text& value) override;

 private:
  Text path_;
  std::map<std::string, Text> values_;
};

}  // namespace qihe
