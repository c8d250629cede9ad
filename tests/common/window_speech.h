#pragma once
// What the window says in each language, for the tests of both windows: a
// table of the texts they show and the lines a split and a merge of
// "backup.zip" (1000 bytes, 3 parts) write.

#include <ostream>

#include "lang/language.h"

namespace qihe::testing {

// What the window says in one language, as UTF-8.
struct Speech {
  Language language;
  const char* name;
  const char* title;
  const char* hint;
  const char* split;
  const char* merge;
  const char* byCount;
  const char* bySize;
  const char* volumes;
  const char* recovery;
  const char* cancelHint;   // the progress bar's tooltip
  const char* partsFolder;  // the status bar's tooltip, before the folder
  const char* splitStarted;
  const char* splitDone;
  const char* splitDoneIn;  // the status after a split, before the parts' folder
  const char* mergeStarted;
  const char* mergeDone;
  const char* mergeDoneIs;  // the status after a merge, before the joined file
  const char* joinedChecked;  // the merge's check line, up to the CRC
  const char* page;           // the join page box
};

// Names a case of the table in gtest's messages.
inline void PrintTo(const Speech& speech, std::ostream* out) { *out << speech.name; }

inline const Speech kSpeeches[] = {
    {Language::kChinese, "Chinese", "【栖禾】zip、rar等压缩文件分割",
     "把需要分割的zip、rar等文件拖拽进来", "分 割", "合 并", "按份数", "按大小",
     "生成 .001 分卷(7-Zip 可合并)", "生成恢复分卷", "按 Esc 键取消正在进行的任务",
     "分割好的文件保存在: ", "文件分割 开始", "文件分割 处理完成",
     " 文件分割 处理完成=>分割好的文件已为您保存到 ", "文件合并 开始", "文件合并 处理完成",
     " 文件合并 处理完成=>合并好的文件是 ",
     "合并后的文件已通过校验 backup.zip (校验文件 backup.crc，CRC32 ", "同时写合并网页"},
    {Language::kEnglish, "English", "[Qihe] Split zip, rar and other archives",
     "Drag a zip, rar or other file here to split it", "Split", "Merge", "Count", "Size",
     ".001 volumes (7-Zip)", "Recovery parts", "Press Esc to cancel the running job",
     "The parts are saved in: ", "Split started", "Split done",
     " Split done: the parts are saved in ", "Merge started", "Merge done",
     " Merge done: the joined file is ",
     "The joined file passed its check backup.zip (checksum file backup.crc, CRC32 ",
     "Also write the join page"},
};

}  // namespace qihe::testing
