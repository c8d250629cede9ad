#include "shell/texts.h"

#include "platform/codepage.h"

namespace qihe {

const ShellTexts& texts() {
  static const ShellTexts t{
      Gbk("【栖禾】zip、rar等压缩文件分割"),
      Gbk("把需要分割的zip、rar等文件拖拽进来"),
      Gbk("合 并"),
      Gbk("分 割"),
      Gbk("按大小"),
      Gbk("按份数"),

      Gbk(" 请拖拽待处理文件至此窗口"),
      Gbk(" 请拖拽待处理文件(任意一个部分即可) 至此窗口"),
      Gbk(" 拖拽进来的不是文件，请拖拽一个本地文件至此窗口"),

      Gbk(" 文件分割 处理中......"),
      Gbk("文件分割 开始"),
      Gbk("文件分割 处理完成"),
      Gbk(" 文件分割 处理完成=>分割好的文件已为您保存到软件所在目录files"),
      Gbk("文件分割 处理失败=>"),

      Gbk("文件合并 开始"),
      Gbk(" 文件合并 处理中......"),
      Gbk(" 文件合并 处理完成"),
      Gbk("文件合并 处理完成"),
      Gbk("文件合并 处理失败=>"),

      Gbk("文件分割 已取消"),
      Gbk("文件合并 已取消"),
      Gbk(" 正在取消......"),
      Gbk("按 Esc 键取消正在进行的任务"),
      Gbk("有任务正在进行。取消任务并关闭窗口吗？\n已写出的临时文件会被删除，原有的文件保持不变。"),

      Gbk(" 不是分割出的部分文件(文件名中没有_part)"),
      Gbk("原因不明"),
      Gbk("分割好的文件保存在: "),

      Gbk("生成 .001 分卷(7-Zip 可合并)"),
      Gbk("生成恢复分卷"),
      Gbk(" 恢复分卷数无效"),
      Gbk("这次分割将生成 "),
      Gbk(" 个分割文件，每个 "),
      Gbk("。\n文件这么多，写入和传送都会很慢。仍然要分割吗？"),
      Gbk(" 字节"),
  };
  return t;
}

}  // namespace qihe
