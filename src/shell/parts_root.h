#pragma once
// Where the window's splitter writes its part folders.

#include "platform/types.h"

namespace qihe {

// programFolder + "/files" when that folder exists or can be made and can be
// written to; otherwise dataHome + "/qihe-splitter/files" (made if missing),
// for a program installed in a folder its users cannot write.
Text ChoosePartsRoot(const Text& programFolder, const Text& dataHome);

}  // namespace qihe
