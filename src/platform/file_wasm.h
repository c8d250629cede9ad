#pragma once
// The browser's files (file_wasm.cpp): the file layer of the join page. There
// is no disk: the files the user picked are read where the browser holds
// them, files the engine makes (its lock, its commit record, rebuilt members)
// are kept in memory, and a file made in an output folder is never held at
// all: its bytes go to the page as they are written, and a range copied from
// a picked file goes as a reference to that file, so a joined file of any
// size costs no memory.
//
// The page's script supplies the few calls this layer makes (see
// src/page/page_worker.js): reading a picked file, and a joined file's
// pieces, its name when it is put in place, and its end when it is removed.
//
//   PutPickedFile("/set/a_part1.zip", 0, 1048576);  // the page's first File
//   MakeOutputFolder("/out");
//   FileSplitter("/", &FileSystem::Default()).MergeInto("/out") ...

#include <cstdint>

#include "platform/types.h"

namespace qihe {

// Makes `path` name the page's picked file number `index` of `size` bytes;
// its folder is made when missing. A file already at `path` gives way.
//   PutPickedFile("/set/a.zip.crc", 2, 61);
void PutPickedFile(const Text& path, std::int32_t index, std::int64_t size);

// Makes `folder` (no trailing "/") a folder whose new files go to the page.
//   MakeOutputFolder("/out");
void MakeOutputFolder(const Text& folder);

// Forgets every file and folder: the next set starts from nothing.
void ForgetAllFiles();

}  // namespace qihe
