#include "shell/texts.h"

#include "lang/catalog.h"
#include "lang/per_language.h"

namespace qihe {

namespace {

ShellTexts MakeTexts() {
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
      Tr(" 文件分割 处理完成=>分割好的文件已为您保存到软件所在目录files"),
      Tr("文件分割 处理失败=>"),

      Tr("文件合并 开始"),
      Tr(" 文件合并 处理中......"),
      Tr(" 文件合并 处理完成"),
      Tr("文件合并 处理完成"),
      Tr("文件合并 处理失败=>"),

      Tr("文件分割 已取消"),
      Tr("文件合并 已取消"),
      Tr(" 正在取消......"),
      Tr("按 Esc 键取消正在进行的任务"),
      Tr("有任务正在进行。取消任务并关闭窗口吗？\n已写出的临时文件会被删除，原有的文件保持不变。"),

      Tr(" 不是分割出的部分文件(文件名中没有_part)"),
      Tr("原因不明"),
      Tr("分割好的文件保存在: "),

      Tr("生成 .001 分卷(7-Zip 可合并)"),
      Tr("生成恢复分卷"),
      Tr(" 恢复分卷数无效"),
      Tr("这次分割将生成 "),
      Tr(" 个分割文件，每个 "),
      Tr("。\n文件这么多，写入和传送都会很慢。仍然要分割吗？"),
      Tr(" 字节"),
      Tr("合并文件已存在: "),
      Tr("\n它不是这组文件合并的结果。要用合并的结果替换它吗？"),
      Tr("文件合并 没有替换已有的文件，没有写入任何文件=>"),
  };
}

// The texts of one language, made on first use in it.
struct LanguageTexts {
  ShellTexts texts = MakeTexts();
};

}  // namespace

const ShellTexts& texts() {
  static PerLanguage<LanguageTexts> made;
  return made.Get().texts;
}

}  // namespace qihe
