#pragma once
// The window's fixed texts in the program's language, as program texts (GBK).

#include <cstdint>

#include "platform/types.h"

namespace qihe {

struct ShellTexts {
  Text title;
  Text dropHint;
  Text mergeButton;
  Text splitButton;
  Text bySize;
  Text byCount;

  Text splitNoFile;  // status: split pressed before any drop
  Text mergeNoFile;  // status: merge pressed before any drop
  Text notAFile;     // status: a drop that holds no local file

  Text splitBusy;        // status while splitting
  Text splitStart;       // bottom line of a split's log
  Text splitDone;        // top line of a split's log

  Text mergeStart;
  Text mergeBusy;
  Text mergeDone;

  Text splitCancelled;  // top line and status after a cancelled split
  Text mergeCancelled;  // top line and status after a cancelled merge
  Text cancelling;      // status from the cancel until the jobs have ended
  Text cancelHint;      // tooltip of the progress bar
  Text closeQuestion;   // asked when the window is closed during a job

  Text unknownReason;  // a failure the engine gave no line for

  Text volumes;           // the volumes box (fxk_1): splits write name.ext.001, .002, ...
  Text recovery;          // the recovery box (fxk_2): splits write name.ext.rec1, ...
  Text badRecoveryCount;  // status: split pressed with the recovery box on and no count in bjk_rec

  Text splitFailedHead;  // top line of a failed split's log, above the engine's reason
  Text mergeFailedHead;  // likewise for a merge
  Text cancelButton;     // the status bar's cancel button, shown while a job runs
  Text yes;              // the questions' buttons
  Text no;
  Text chooseFile;       // title of the file chooser
  Text chooseFileHint;   // tooltip of the hint line: how to choose a file
  Text chooseFolder;     // title of the folder chooser for a merge's joined file
  Text noFolderChosen;   // status: the folder chooser was closed without a folder
  // The text fields' context menu, where the face draws its own (Win32).
  Text menuUndo;
  Text menuCut;
  Text menuCopy;
  Text menuPaste;
  Text menuDelete;
  Text menuSelectAll;
  Text pageBox;      // the join page box (fxk_3): a split also writes qihe-join.html
  Text pageTip;      // its tooltip: what the page is for
  Text pageMissing;  // its tooltip while no page is found beside the program
};

const ShellTexts& texts();

// The window's sentences around names and numbers, each a whole template in
// the program's language.

// The status after a split into `folder`; `besideProgram` when that is under
// the "files" folder beside the program, which the usual line names.
//   SplitDoneStatus("/home/ann/.local/share/qihe-splitter/files/backup", false)
//   == " 文件分割 处理完成=>分割好的文件已为您保存到 /home/ann/.../files/backup"
Text SplitDoneStatus(const Text& folder, bool besideProgram);
// The status after a merge that wrote `joined`.
//   MergeDoneStatus("/d/a.zip") == " 文件合并 处理完成=>合并好的文件是 /d/a.zip"
Text MergeDoneStatus(const Text& joined);
// The status after a merge that wrote `joined` and rebuilt `rebuilt` parts
// from recovery parts: the parts on disk are still lost, and the window has
// no command that puts them back, so it names the one that does.
//   MergeRebuiltStatus("/d/a.zip", 1) == " 文件合并 处理完成=>合并好的文件是 /d/a.zip；
//       其中 1 个分割文件是用恢复分卷重建的，磁盘上的仍然缺少或损坏，用 qihe-split repair 可以修好"
Text MergeRebuiltStatus(const Text& joined, std::int64_t rebuilt);
// The line of a failed job, with its reason: "文件分割 处理失败=>无法打开文件 ...".
Text SplitFailedLine(const Text& reason);
Text MergeFailedLine(const Text& reason);
// A merge of a file that is no part of a set: "a.zip 不是分割出的部分文件(...)".
Text NotAPartReason(const Text& fileName);
// The question before a split of many parts, with their count and size.
//   ManyPartsQuestion(1500, 1) == "这次分割将生成 1500 个分割文件，每个 1 字节。\n..."
Text ManyPartsQuestion(std::int64_t count, std::int64_t partSize);
// The question after a merge found `output`, a file that is not its result.
Text ReplaceQuestion(const Text& output);
// Log line and status after "no" to ReplaceQuestion.
Text ReplaceDeclinedLine(const Text& output);
// The status bar's tooltip: where the parts go.
Text PartsFolderTip(const Text& folder);
// Below the whole status line in its tooltip: a click opens `folder`.
Text OpenFolderTip(const Text& folder);
// The status after a split into `folder` whose join page was not written,
// for `reason` (SystemReason's words).
//   SplitDonePageNotWrittenStatus("/r/files/a", "没有权限") == " 文件分割 处理完成=>
//       分割好的文件已为您保存到 /r/files/a，但合并网页没有写入 (没有权限)"
Text SplitDonePageNotWrittenStatus(const Text& folder, const Text& reason);
// The status while the folder chooser is open: the set's `folder` can't be written.
Text FolderNotWritableStatus(const Text& folder);

}  // namespace qihe
