// The join page's engine (README.md, "The join page"): what the page's worker
// script calls, over the program's own engine and the browser's files
// (platform/file_wasm.h). Texts cross to the script as UTF-8.
//
//   qihe_page_pick("a_part1.zip", 0, 1048576); ... qihe_page_sets();
//   qihe_page_join("a_part1.zip");  // the joined file's pieces go to the script

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/forms/part_set.h"
#include "engine/forms/set_files.h"
#include "engine/job/file_splitter.h"
#include "engine/job/merge_steps.h"
#include "engine/job/set_checksum.h"
#include "lang/catalog.h"
#include "lang/language.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/file_wasm.h"

// clang-format off
EM_JS(void, qihe_tell_progress, (double done, double total), {
  Module.qihe.progress(done, total);
});
EM_JS(void, qihe_tell_log, (const char* log), {
  Module.qihe.log(UTF8ToString(log));
});
EM_JS(void, qihe_tell_read_order, (const int* indices, int count), {
  Module.qihe.readOrder(Array.from(HEAP32.subarray(indices >> 2, (indices >> 2) + count)));
});
// clang-format on

namespace qihe {
namespace {

// Where the picked files stand, and where joined files go.
const Text kSetFolder = "/set/";
const Text kOutputFolder = "/out";

// `text` as a JSON string.
std::string Json(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xf];
      out += kHex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonText(const Text& text) { return Json(ToNative(text)); }

std::string JsonList(const std::vector<Text>& texts) {
  std::string out = "[";
  for (const Text& t : texts) out += (out.size() > 1 ? "," : "") + JsonText(t);
  return out + "]";
}

// A set found among the picked files, and the picked files that are its own.
struct FoundSet {
  PartSet set;
  Text start;  // the picked member a join starts from
  std::vector<Text> files;
};

// The picked names (no folder), in the order they were picked.
std::vector<Text>& Picked() {
  static std::vector<Text> names;
  return names;
}

// The page's number of each picked name.
std::map<Text, int>& PickedIndex() {
  static std::map<Text, int> indices;
  return indices;
}

// The sets the picked files make, by the engine's own set discovery: each
// picked name is read as a member, as a merge of it would read it.
std::vector<FoundSet> FindSets() {
  FileSystem& fs = FileSystem::Default();
  std::vector<FoundSet> found;
  for (const Text& name : Picked()) {
    PartSet set;
    if (!ChooseSet(fs, kSetFolder + name, &set)) continue;
    NameJoinedFile(fs, &set);
    bool known = false;
    for (const FoundSet& f : found) {
      known = known || (f.set.naming == set.naming && SetKeyName(f.set) == SetKeyName(set) &&
                        f.set.OutputName() == set.OutputName());
    }
    if (!known) found.push_back({set, name, {}});
  }
  for (FoundSet& f : found) {
    for (const Text& name : Picked()) {
      if (IsSetsOwnFile(f.set, name)) f.files.push_back(name);
    }
  }
  return found;
}

// The sets qihe_page_sets found among the files picked last.
std::vector<FoundSet>& Found() {
  static std::vector<FoundSet> found;
  return found;
}

// The page's numbers of the files of the set `start` is a member of, in the
// order a join reads them: its checksum files and the like first, then the
// members by number.
std::vector<int> ReadOrder(const Text& start) {
  for (const FoundSet& f : Found()) {
    if (std::find(f.files.begin(), f.files.end(), start) == f.files.end()) continue;
    std::vector<std::pair<std::int64_t, int>> order;
    for (const Text& name : f.files) {
      std::int64_t k = f.set.MemberNumber(name);
      if (k == 0) k = f.set.RenamedMemberNumber(name);
      order.emplace_back(k, PickedIndex()[name]);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> indices;
    for (const auto& [k, index] : order) indices.push_back(index);
    return indices;
  }
  return {};
}

// The page's own texts, in the program's language.
std::string PageTexts() {
  const std::pair<const char*, Text> texts[] = {
      {"title", Tr("合并分割文件")},
      {"drop", Tr("把一组分割文件拖到这里，或")},
      {"choose", Tr("选择文件…")},
      {"offline", Tr("文件只在这个页面里读取，不会上传。")},
      {"join", Tr("合并并检查")},
      {"cancel", Tr("取消")},
      {"save", Tr("保存合并的文件…")},
      {"stray", Tr("不属于任何分割组的文件：")},
      {"none", Tr("所选文件中没有分割组。")},
      {"cancelled", Tr("已取消合并。")},
      {"progress", Tr("已读 {done}，共 {total}")},  // filled by the page's script
      {"saved", Tr("已保存。")},
  };
  std::string out = "{";
  for (const auto& [key, text] : texts) {
    out += (out.size() > 1 ? "," : "") + Json(key) + ":" + JsonText(text);
  }
  return out + "}";
}

// The log as the page shows it: names without the folders the picked and
// joined files stand in here (the user never sees those folders).
//   Shown("分割文件已损坏 /set/a_part2.zip") == "分割文件已损坏 a_part2.zip"
std::string Shown(Text log) {
  for (const Text& folder : {kSetFolder, kOutputFolder + "/"}) {
    for (std::size_t at = log.find(folder); at != Text::npos; at = log.find(folder, at)) {
      log.erase(at, folder.size());
    }
  }
  return ToNative(log);
}

std::string& Answer() {
  static std::string answer;
  return answer;
}

}  // namespace
}  // namespace qihe

using namespace qihe;

extern "C" {

// The program's language: English when `english`, else Chinese.
EMSCRIPTEN_KEEPALIVE void qihe_page_language(int english) {
  SetProgramLanguage(english ? Language::kEnglish : Language::kChinese);
}

// The page's texts as a JSON object of UTF-8 strings.
EMSCRIPTEN_KEEPALIVE const char* qihe_page_texts() {
  Answer() = PageTexts();
  return Answer().c_str();
}

// Forgets the picked files and every file made from them.
EMSCRIPTEN_KEEPALIVE void qihe_page_forget() {
  ForgetAllFiles();
  Picked().clear();
  PickedIndex().clear();
  Found().clear();
}

// The page's picked file `index`, named `name` (UTF-8, no folder), of `size` bytes.
EMSCRIPTEN_KEEPALIVE void qihe_page_pick(const char* name, int index, double size) {
  const Text text = FromNative(name);
  if (text.empty() || text.find('/') != Text::npos) return;
  PutPickedFile(kSetFolder + text, index, static_cast<std::int64_t>(size));
  Picked().push_back(text);
  PickedIndex()[text] = index;
}

// The sets among the picked files, and the picked files of none, as JSON:
//   {"sets":[{"name":"a.zip","label":"a.zip: 6 files","start":"a_part1.zip",
//             "files":[...]}],"strays":[...]}
EMSCRIPTEN_KEEPALIVE const char* qihe_page_sets() {
  Found() = FindSets();
  const std::vector<FoundSet>& found = Found();
  std::string out = "{\"sets\":[";
  std::vector<Text> strays;
  for (const Text& name : Picked()) {
    bool own = false;
    for (const FoundSet& f : found) own = own || IsSetsOwnFile(f.set, name);
    if (!own) strays.push_back(name);
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Text name = found[i].set.OutputName();
    const std::size_t files = found[i].files.size();
    const Text label = TrCount("{name}：{count} 个文件", files, {{"name", name}, {"count", Num(files)}});
    out += (i ? "," : "") + std::string("{\"name\":") + JsonText(name) +
           ",\"label\":" + JsonText(label) +
           ",\"start\":" + JsonText(found[i].start) + ",\"files\":" + JsonList(found[i].files) +
           "}";
  }
  Answer() = out + "],\"strays\":" + JsonList(strays) + "}";
  return Answer().c_str();
}

// Joins and checks the set of the picked member `start` (UTF-8), rebuilding
// lost or damaged members from its recovery parts, as `qihe-split merge`
// does. The joined file goes to the script as it is written; the log, newest
// line first, as it grows. 1 when the join succeeded, else 0.
EMSCRIPTEN_KEEPALIVE int qihe_page_join(const char* start) {
  MakeOutputFolder(kOutputFolder);
  // The page reads ahead across the set's files in this order.
  const std::vector<int> order = ReadOrder(FromNative(start));
  qihe_tell_read_order(order.data(), static_cast<int>(order.size()));
  FileSplitter splitter("/", &FileSystem::Default());
  splitter.MergeInto(kOutputFolder);
  splitter.OverwriteOutput(true);
  Text log;
  std::size_t told = 0;
  const JobProgress progress = [&](std::int64_t done, std::int64_t total) {
    if (log.size() != told) {
      told = log.size();
      qihe_tell_log(Shown(log).c_str());
    }
    qihe_tell_progress(static_cast<double>(done), static_cast<double>(total));
  };
  const JobOutcome outcome = splitter.MergeStreamed(kSetFolder + FromNative(start), log, progress);
  qihe_tell_log(Shown(log).c_str());
  return outcome ? 1 : 0;
}

}  // extern "C"
