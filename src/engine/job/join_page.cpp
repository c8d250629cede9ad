#include "engine/job/join_page.h"

#include "engine/job/job_messages.h"
#include "lang/catalog.h"

namespace qihe {
namespace {

constexpr char kPageName[] = "qihe-join.html";

}  // namespace

Text FindJoinPage() {
  const Text program = ProgramFolder();
  for (const Text& page :
       {program + "/" + kPageName, program + "/../share/qihe-splitter/" + kPageName}) {
    if (FileExists(page)) return page;
  }
  return {};
}

Text JoinPageIn(const Text& setFolder) { return setFolder + "/" + kPageName; }

FileError CopyJoinPage(const Text& page, const Text& target) {
  const Bytes bytes = ReadWholeFile(page);
  if (bytes.empty()) return FileError{FileErrorCode::kIo, "unreadable"};
  // Written beside the target and renamed over it: whatever stands at the
  // name (a link that came with the set, say) is replaced, never written
  // through.
  Text temp;
  const FileResult<FileHandle> out = CreateTempBeside(target, &temp);
  if (!out.Ok()) return out.error;
  FileError e = FileWrite(out.value, bytes);
  if (e.Ok()) e = SetFileMode(out.value, NewFileMode());
  FileClose(out.value);
  if (e.Ok()) e = ReplaceFile(temp, target);
  if (!e.Ok()) RemoveFile(temp);
  return e;
}

Text JoinPageWrittenLine(const Text& file) {
  return TrFill("合并网页也写好了 {file}", {{"file", file}});
}

Text JoinPageNotWrittenLine(const Text& file, const FileError& error) {
  return TrFill("合并网页没有写入 {file} ({reason})",
                {{"file", file}, {"reason", SystemReason(error)}});
}

}  // namespace qihe
