#pragma once
// The window's fixed texts in the program's language, as program texts (GBK).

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
  Text splitDoneStatus;  // status after a split
  Text splitFailed;      // top line and status after a failed split, before the reason

  Text mergeStart;
  Text mergeBusy;
  Text mergeDoneStatus;
  Text mergeDone;
  Text mergeFailed;

  Text splitCancelled;  // top line and status after a cancelled split
  Text mergeCancelled;  // top line and status after a cancelled merge
  Text cancelling;      // status from the cancel until the jobs have ended
  Text cancelHint;      // tooltip of the progress bar
  Text closeQuestion;   // asked when the window is closed during a job

  Text notAPart;       // after a file name: the file is not one part of a set
  Text unknownReason;  // a failure the engine gave no line for
  Text partsFolder;    // tooltip of the status bar, before the parts folder

  Text volumes;           // the volumes box (fxk_1): splits write name.ext.001, .002, ...
  Text recovery;          // the recovery box (fxk_2): splits write name.ext.rec1, ...
  Text badRecoveryCount;  // status: split pressed with the recovery box on and no count in bjk_rec
  // The question before a split of more than FileSplitter::kPartLimit parts:
  // manyPartsHead <parts> manyPartsMid <part size> manyPartsTail.
  Text manyPartsHead;
  Text manyPartsMid;
  Text manyPartsTail;
  Text bytes;  // after a part size in bytes
  // The question after a merge found a file at its joined name that is not
  // its result: replaceHead <path> replaceTail.
  Text replaceHead;
  Text replaceTail;
  Text replaceDeclined;  // log line and status after "no", before the path
};

const ShellTexts& texts();

}  // namespace qihe
