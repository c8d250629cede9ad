/*
 * Supplies the window's wording through the language catalog. The fixed texts are looked up
 * together, once per language, and kept in a static that texts() reads. The sentences around names
 * and numbers are looked up at each call and have their {placeholders} filled then. Many status
 * sentences begin with a space, which WindowBehaviour::ShowStatus strips for the tooltip; lines
 * meant for the log have none.
 */
#include "shell/texts.h"

#include <string>
#include <utility>

#include "lang/catalog.h"
#include "lang/per_language.h"

namespace qihe {

namespace {

ShellTexts MakeTexts() {
  // The values are matched to ShellTexts by position alone. Since each member is a Text, a swapped
  // pair still compiles and shows the wrong words, so a new text goes at the same place here and
  // in the struct.
  return ShellTexts{
      Tr("【栖禾】zip、rar等压缩文件分割"),
      Tr("把需要分割的zip、rar等文件拖拽进来"),
      Tr("合 并"),
      Tr("分 割"),
      Tr("按大小"),
      Tr("按份数"),

      Tr(" 请拖拽待处理文件至此窗口"),
      Tr(" 请拖拽待处理文件(任意一个部分即可) 至此窗口"),
      Tr(" 拖拽进来的不是文件，请拖拽一个本地文件至此窗口"),

      Tr(" 文件分割 处理中......"),
      Tr("文件分割 开始"),
      Tr("文件分割 处理完成"),

      Tr("文件合并 开始"),
      Tr(" 文件合并 处理中......"),
      Tr("文件合并 处理完成"),

      Tr("文件分割 已取消"),
      Tr("文件合并 已取消"),
      Tr(" 正在取消......"),
      Tr("按 Esc 键取消正在进行的任务"),
      Tr("有任务正在进行。取消任务并关闭窗口吗？\n已写出的临时文件会被删除，原有的文件保持不变。"),

      Tr("原因不明"),

      Tr("生成 .001 分卷(7-Zip 可合并)"),
      Tr("生成恢复分卷"),
      Tr(" 恢复分卷数无效"),

      Tr("文件分割 处理失败"),
      Tr("文件合并 处理失败"),
      Tr("取消"),
      Tr("是"),
      Tr("否"),
      Tr("选择要分割或合并的文件"),
      Tr("单击这里选择文件 (Ctrl+O)"),
      Tr("选择保存合并文件的文件夹"),
      Tr(" 没有选择文件夹，没有合并任何文件"),
      Tr("撤销(&U)"),
      Tr("剪切(&T)"),
      Tr("复制(&C)"),
      Tr("粘贴(&P)"),
      Tr("删除(&D)"),
      Tr("全选(&A)"),
      Tr("同时写合并网页"),
      Tr("分割时在这组文件旁边也写一个合并网页: 接收的人不用安装任何程序，在浏览器里打开它就能合并、检查和修复这组文件"),
      Tr("找不到合并网页: 程序旁边和程序的数据文件夹里都没有它"),
  };
}

// The texts of one language, made on first use in it.
struct LanguageTexts {
  ShellTexts texts = MakeTexts();
};

// "1 MB", "3 KB" for whole units, else the bytes: "1000 字节".
Text PartSizeText(std::int64_t bytes) {
  // The larger unit must come first: 1048576 divides by both and should read "1 MB", not "1024
  // KB". 3072 fails the first test and gives "3 KB"; 1536 fails both and is given in bytes.
  for (auto [unit, name] : {std::pair<std::int64_t, const char*>{1048576, " MB"}, {1024, " KB"}}) {
    if (bytes % unit == 0) return std::to_string(bytes / unit) + name;
  }
  const auto n = static_cast<std::uint64_t>(bytes);
  return TrCount("{count} 字节", n, {{"count", Num(n)}});
}

}  // namespace

const ShellTexts& texts() {
  // Built at the first call, not at program start, and kept until exit.
  static PerLanguage<LanguageTexts> made;
  return made.Get().texts;
}

Text SplitDoneStatus(const Text& folder, bool besideProgram) {
  // `folder` is not used in this sentence, which names only the "files" folder.
  if (besideProgram) return Tr(" 文件分割 处理完成=>分割好的文件已为您保存到软件所在目录files");
  return TrFill(" 文件分割 处理完成=>分割好的文件已为您保存到 {folder}", {{"folder", folder}});
}

Text SplitDonePageNotWrittenStatus(const Text& folder, const Text& reason) {
  return TrFill(" 文件分割 处理完成=>分割好的文件已为您保存到 {folder}，但合并网页没有写入 ({reason})",
                {{"folder", folder}, {"reason", reason}});
}

Text MergeDoneStatus(const Text& joined) {
  return TrFill(" 文件合并 处理完成=>合并好的文件是 {file}", {{"file", joined}});
}

Text MergeRebuiltStatus(const Text& joined, std::int64_t rebuilt) {
  // A negative count would wrap to a huge number here, so callers pass 0 or more.
  const auto n = static_cast<std::uint64_t>(rebuilt);
  return TrCount(" 文件合并 处理完成=>合并好的文件是 {file}；其中 {count} 个分割文件是用恢复分卷重建的，磁盘上的仍然缺少或损坏，用 qihe-split repair 可以修好",
      n, {{"file", joined}, {"count", Num(n)}});
}

Text SplitFailedLine(const Text& reason) {
  return TrFill("文件分割 处理失败=>{reason}", {{"reason", reason}});
}

Text MergeFailedLine(const Text& reason) {
  return TrFill("文件合并 处理失败=>{reason}", {{"reason", reason}});
}

Text NotAPartReason(const Text& fileName) {
  return TrFill("{name} 不是分割出的部分文件(文件名中没有_part)", {{"name", fileName}});
}

Text ManyPartsQuestion(std::int64_t count, std::int64_t partSize) {
  const auto n = static_cast<std::uint64_t>(count);
  // With 1500 parts of 1048576 bytes, {size} reads "1 MB".
  return TrCount("这次分割将生成 {count} 个分割文件，每个 {size}。\n文件这么多，写入和传送都会很慢。仍然要分割吗？",
                 n, {{"count", Num(n)}, {"size", PartSizeText(partSize)}});
}

Text ReplaceQuestion(const Text& output) {
  return TrFill("合并文件已存在: {file}\n它不是这组文件合并的结果。要用合并的结果替换它吗？",
                {{"file", output}});
}

Text ReplaceDeclinedLine(const Text& output) {
  // No leading space: OnReplaceAnswer puts this line into the log as it is and adds the space
  // itself for the status bar.
  return TrFill("文件合并 没有替换已有的文件 {file}，没有写入任何文件", {{"file", output}});
}

Text PartsFolderTip(const Text& folder) {
  return TrFill("分割好的文件保存在: {folder}", {{"folder", folder}});
}

Text OpenFolderTip(const Text& folder) {
  return TrFill("单击这里打开文件夹 {folder}", {{"folder", folder}});
}

Text FolderNotWritableStatus(const Text& folder) {
  return TrFill(" 文件夹 {folder} 不能写入，请选择保存合并文件的文件夹", {{"folder", folder}});
}

}  // namespace qihe
