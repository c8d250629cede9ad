#pragma once
// The join page, qihe-join.html: a page that joins, checks and repairs a set
// in any browser, with nothing installed. A split may leave a copy of it in
// the set's folder, for whoever receives the set; the window and qihe-split
// find it and copy it the same way, and say so in the same lines.

#include "platform/file.h"
#include "platform/types.h"

namespace qihe {

// The page beside the program (the Windows packages, a build tree), or in
// the data folder of an installed one (<prefix>/share/qihe-splitter/); ""
// when there is none.
//   FindJoinPage() == "/usr/bin/../share/qihe-splitter/qihe-join.html"
Text FindJoinPage();

// Where the page goes in the set's folder `setFolder` (no trailing "/", as
// FileSplitter::SplitFolderOf gives it).
//   JoinPageIn("/r/files/a") == "/r/files/a/qihe-join.html"
Text JoinPageIn(const Text& setFolder);

// Copies the page `page` to `target`, replacing what stands there: a file or
// a link is replaced (a link's target is never written), a folder is not. A
// page that can't be read, or is empty, is an error, and nothing is written.
//   CopyJoinPage(FindJoinPage(), JoinPageIn("/r/files/a")).Ok()
FileError CopyJoinPage(const Text& page, const Text& target);

// The log lines after a copy to `file`: written, or not and why.
//   JoinPageWrittenLine("/r/files/a/qihe-join.html") == "合并网页也写好了 /r/files/a/qihe-join.html"
//   JoinPageNotWrittenLine(file, e) == "合并网页没有写入 /r/files/a/qihe-join.html (没有权限)"
Text JoinPageWrittenLine(const Text& file);
Text JoinPageNotWrittenLine(const Text& file, const FileError& error);

}  // namespace qihe
