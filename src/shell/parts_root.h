#pragma once
// Where the window and qihe-split write their part folders.

#include "platform/types.h"

namespace qihe {

// programFolder + "/files" when that folder exists or can be made and can be
// written to; otherwise dataHome + "/qihe-splitter/files" (made if missing),
// for a program installed in a folder its users cannot write. An empty
// dataHome leaves the folder beside the program.
Text ChoosePartsRoot(const Text& programFolder, const Text& dataHome);

// The parts root for this program: ChoosePartsRoot(ProgramFolder(),
// UserDataFolder()), so on Windows either "files" beside the .exe or
// %LOCALAPPDATA%/qihe-splitter/files.
//   FileSplitter splitter(DefaultPartsRoot());
Text DefaultPartsRoot();

}  // namespace qihe
