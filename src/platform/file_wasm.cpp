// The browser's backend of the file layer (see file_wasm.h): a tree of names
// in memory over three kinds of file: the page's picked files (read through
// the page's script), files kept in memory, and files that go to the page
// as they are written (those made in an output folder).

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/file_backend.h"
#include "platform/file_wasm.h"

// The page's side (src/page/page_worker.js, Module.qihe). A read gives the
// bytes read, -2 when the file is no longer there (moved or removed after it
// was picked), or -1 when the browser could not read it. The page holds the
// blocks it has read ahead and copies from them at once; only a read of a
// block not yet there waits for the browser (the engine is built with
// Asyncify, and this is one of its waiting calls), so the page can read
// the next blocks while the engine works on this one.
// clang-format off
EM_JS(int, qihe_read_picked, (int index, double offset, std::uint8_t* into, int count), {
  return Asyncify.handleSleep((wakeUp) => Module.qihe.readPicked(index, offset, into, count, wakeUp));
});
EM_JS(void, qihe_output_bytes, (int file, const std::uint8_t* bytes, int count), {
  Module.qihe.outputBytes(file, bytes, count);
});
EM_JS(void, qihe_output_slice, (int file, int index, double offset, double length), {
  Module.qihe.outputSlice(file, index, offset, length);
});
EM_JS(void, qihe_output_named, (int file, const char* name), {
  Module.qihe.outputNamed(file, UTF8ToString(name));
});
EM_JS(void, qihe_output_dropped, (int file), {
  Module.qihe.outputDropped(file);
});
// clang-format on

namespace qihe {

using namespace backend;

namespace {

enum class NodeKind { kFolder, kPicked, kMemory, kOutput };

struct Node {
  NodeKind kind = NodeKind::kMemory;
  std::int32_t id = 0;      // the identity; kOutput: the page's number of the file
  std::int32_t picked = 0;  // kPicked: the page's number of the file
  std::int64_t size = 0;    // kPicked and kOutput (kMemory: bytes.size())
  Bytes bytes;              // kMemory
  bool outputs = false;     // kFolder: new files in it go to the page
  unsigned mode = 0644;
};
using NodeRef = std::shared_ptr<Node>;

}  // namespace

struct FileObject {
  std::shared_ptr<Node> node;
  std::int64_t position;
};

namespace {

struct Tree {
  std::map<Text, NodeRef> names;  // by whole path, without a trailing "/"
  std::int32_t lastId = 0;
  FileError last;  // the last failure, for LastSystemError()
};

Tree& Files() {
  static Tree tree;
  if (tree.names.empty()) {  // the root folder is always there
    tree.names["/"] = std::make_shared<Node>();
    tree.names["/"]->kind = NodeKind::kFolder;
  }
  return tree;
}

NodeRef MakeNode(NodeKind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->id = ++Files().lastId;
  return node;
}

// `path` without a trailing "/" (the root stays "/").
Text Key(Text path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? Text("/") : path;
}

Text ParentOf(const Text& path) {
  const Text key = Key(path);
  const std::size_t slash = key.rfind('/');
  if (slash == Text::npos) return ".";
  return slash == 0 ? Text("/") : key.substr(0, slash);
}

NodeRef Find(const Text& path) {
  const auto it = Files().names.find(Key(path));
  return it == Files().names.end() ? nullptr : it->second;
}

FileError Fail(FileErrorCode code, const char* reason) {
  Files().last = Failure(code, reason);
  return Files().last;
}

FileError Missing() { return Fail(FileErrorCode::kNotFound, "No such file or directory"); }

FileResult<FileHandle> Refused(FileError error) { return {kInvalidHandle, std::move(error)}; }

FileHandle Wrap(const NodeRef& node) { return new FileObject{node, 0}; }

// The folder a new file at `path` goes in, or null when there is none.
NodeRef FolderFor(const Text& path) {
  NodeRef folder = Find(ParentOf(path));
  return folder && folder->kind == NodeKind::kFolder ? folder : nullptr;
}

// A new file at `path`: in memory, or going to the page in an output folder.
FileResult<FileHandle> MakeFile(const Text& path) {
  const NodeRef folder = FolderFor(path);
  if (!folder) return Refused(Missing());
  NodeRef node = MakeNode(folder->outputs ? NodeKind::kOutput : NodeKind::kMemory);
  Files().names[Key(path)] = node;
  return {Wrap(node), {}};
}

void DropIfOutput(const NodeRef& node) {
  if (node->kind == NodeKind::kOutput) qihe_output_dropped(node->id);
}

// Removes the name `path`; an output file that loses its last name is dropped.
void Unname(const Text& path) {
  auto it = Files().names.find(Key(path));
  if (it == Files().names.end()) return;
  const NodeRef node = it->second;
  Files().names.erase(it);
  if (node.use_count() == 1) DropIfOutput(node);
}

}  // namespace

void PutPickedFile(const Text& path, std::int32_t index, std::int64_t size) {
  const Text folder = ParentOf(path);
  if (!Find(folder)) CreateFolder(folder);
  NodeRef node = MakeNode(NodeKind::kPicked);
  node->picked = index;
  node->size = size;
  Files().names[Key(path)] = node;
}

void MakeOutputFolder(const Text& folder) {
  if (!Find(folder)) CreateFolder(folder);
  if (NodeRef node = Find(folder); node && node->kind == NodeKind::kFolder) node->outputs = true;
}

void ForgetAllFiles() {
  Files().names.clear();
}

namespace backend {

FileError LastSystemError() {
  const FileError last = Files().last;
  return last.Ok() ? Failure(FileErrorCode::kIo, "Input/output error") : last;
}

FileError SystemError(Cause cause) {
  switch (cause) {
    case Cause::kBadArgument:
      return Failure(FileErrorCode::kOther, "Invalid argument");
    case Cause::kBadHandle:
      return Failure(FileErrorCode::kOther, "Bad file descriptor");
    case Cause::kCancelled:
      break;
  }
  return Failure(FileErrorCode::kCancelled, "Operation canceled");
}

FileResult<FileHandle> OpenFile(const Text& path, const OpenMode& mode) {
  NodeRef node = Find(path);
  const bool creates = mode.disposition != kOpenExisting && mode.disposition != kTruncateExisting;
  if (node && mode.disposition == kCreateNew) {
    return Refused(Fail(FileErrorCode::kExists, "File exists"));
  }
  if (!node) {
    if (!creates) return Refused(Missing());
    return MakeFile(path);
  }
  if (node->kind == NodeKind::kFolder) return Refused(Fail(FileErrorCode::kIsFolder, "Is a directory"));
  const bool truncate = mode.disposition == kCreateAlways || mode.disposition == kTruncateExisting;
  if (truncate) {
    if (node->kind != NodeKind::kMemory) {
      return Refused(Fail(FileErrorCode::kAccessDenied, "Permission denied"));
    }
    node->bytes.clear();
  }
  return {Wrap(node), {}};
}

FileResult<FileHandle> CreateNewFile(const Text& path) {
  if (Find(path)) return Refused(Fail(FileErrorCode::kExists, "File exists"));
  FileResult<FileHandle> made = MakeFile(path);
  if (made.Ok()) made.value->node->mode = 0600;
  return made;
}

FileResult<FileHandle> CreateOrTruncate(const Text& path) {
  return OpenFile(path, {kGenericWrite, 0, kCreateAlways, 0});
}

FileError CloseFile(FileHandle handle) {
  delete handle;
  return {};
}

FileResult<std::int64_t> SizeOf(FileHandle handle) {
  const Node& node = *handle->node;
  if (node.kind == NodeKind::kMemory) return {static_cast<std::int64_t>(node.bytes.size()), {}};
  return {node.size, {}};
}

std::int64_t SeekFile(FileHandle handle, std::int64_t position, std::uint32_t origin) {
  std::int64_t base = 0;
  if (origin == kFileCurrent) base = handle->position;
  if (origin == kFileEnd) base = SizeOf(handle).value;
  if (base + position < 0) return -1;
  handle->position = base + position;
  return handle->position;
}

FileError ReadSome(FileHandle handle, std::int64_t offset, std::uint8_t* buf, std::size_t count,
                   std::size_t* got) {
  *got = 0;
  const std::int64_t at = offset < 0 ? handle->position : offset;
  const Node& node = *handle->node;
  const std::int64_t size = SizeOf(handle).value;
  const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(
      size - at, 0, static_cast<std::int64_t>(std::min<std::size_t>(count, 1 << 30))));
  if (node.kind == NodeKind::kOutput) return Fail(FileErrorCode::kAccessDenied, "Permission denied");
  if (want > 0 && node.kind == NodeKind::kMemory) {
    std::memcpy(buf, node.bytes.data() + at, want);
  } else if (want > 0) {
    const int read = qihe_read_picked(node.picked, static_cast<double>(at), buf,
                                      static_cast<int>(want));
    if (read == -2) return Missing();
    if (read < 0) return Fail(FileErrorCode::kIo, "The browser could not read the file");
    *got = static_cast<std::size_t>(read);
  }
  if (node.kind == NodeKind::kMemory) *got = want;
  if (offset < 0) handle->position += static_cast<std::int64_t>(*got);
  return {};
}

FileError WriteSome(FileHandle handle, std::int64_t offset, const std::uint8_t* buf,
                    std::size_t count, std::size_t* wrote) {
  *wrote = 0;
  Node& node = *handle->node;
  const std::int64_t at = offset < 0 ? handle->position : offset;
  if (node.kind == NodeKind::kPicked || node.kind == NodeKind::kFolder) {
    return Fail(FileErrorCode::kReadOnly, "Read-only file system");
  }
  if (node.kind == NodeKind::kOutput) {
    // Goes to the page in order: a joined file is written from its start on.
    if (at != node.size) return Fail(FileErrorCode::kIo, "The joined file is written in order");
    qihe_output_bytes(node.id, buf, static_cast<int>(count));
    node.size += static_cast<std::int64_t>(count);
  } else {
    const auto end = static_cast<std::size_t>(at) + count;
    if (node.bytes.size() < end) node.bytes.resize(end);
    std::memcpy(node.bytes.data() + at, buf, count);
  }
  *wrote = count;
  if (offset < 0) handle->position += static_cast<std::int64_t>(count);
  return {};
}

FileError CopyRange(FileHandle in, std::int64_t inOffset, std::int64_t /*inSize*/, FileHandle out,
                    std::int64_t length, const CopyStep& onChunk, CopySide* failed) {
  Node& target = *out->node;
  // A picked file's range goes to the page as a reference to that file.
  if (in->node->kind == NodeKind::kPicked && target.kind == NodeKind::kOutput &&
      out->position == target.size) {
    qihe_output_slice(target.id, in->node->picked, static_cast<double>(inOffset),
                      static_cast<double>(length));
    target.size += length;
    out->position += length;
    if (onChunk && !onChunk(length)) return SystemError(Cause::kCancelled);
    return {};
  }
  return BufferedCopy(in, inOffset, out, -1, length, 0, onChunk, failed);
}

std::int64_t MapGranularity() { return 65536; }

FileError MapRange(FileHandle, std::int64_t, std::size_t, void**) {
  return Failure(FileErrorCode::kNotAFile, "the file can't be mapped");
}

void UnmapRange(void*, std::size_t) {}

FileError SetAsideAs(const Text& path, const Text& name) {
  NodeRef node = Find(path);
  if (!node) return Missing();
  if (node->kind == NodeKind::kFolder) return Fail(FileErrorCode::kNotAFile, "Is a directory");
  if (Find(name)) return Fail(FileErrorCode::kExists, "File exists");
  Files().names[Key(name)] = node;  // a second name, as a link keeps it
  return {};
}

FileResult<FileHandle> TryLock(const Text& lockPath, bool /*lastTry*/, bool* created) {
  // One job at a time runs in the page: holding the file is the lock.
  NodeRef node = Find(lockPath);
  *created = !node;
  if (node) return {Wrap(node), {}};
  return MakeFile(lockPath);
}

FileResult<Text> IdentityOf(FileHandle handle) {
  return {"page:" + std::to_string(handle->node->id), {}};
}

bool StillNamed(const Text& path, FileHandle handle) { return Find(path) == handle->node; }

std::size_t LastSeparator(const Text& path) { return path.rfind('/'); }

std::uint64_t ProcessId() { return 1; }

}  // namespace backend

FileError CreateFolder(const Text& path) {
  if (Find(path)) return Fail(FileErrorCode::kExists, "File exists");
  if (Key(path) != "/" && !FolderFor(path)) return Missing();
  Files().names[Key(path)] = MakeNode(NodeKind::kFolder);
  return {};
}

std::size_t PathRootSize(const Text& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

Text ProgramFolder() { return "/"; }

bool FileExists(const Text& path) {
  const NodeRef node = Find(path);
  return node && node->kind != NodeKind::kFolder;
}

bool FolderExists(const Text& path) {
  const NodeRef node = Find(path);
  return node && node->kind == NodeKind::kFolder;
}

bool FolderIsWritable(const Text& path) { return FolderExists(path); }

FileResult<PathKind> KindOf(const Text& path) {
  const NodeRef node = Find(path);
  if (!node) return {PathKind::kMissing, Missing()};
  return {node->kind == NodeKind::kFolder ? PathKind::kFolder : PathKind::kFile, {}};
}

FileResult<std::vector<Text>> ListFolder(const Text& folder) {
  if (!FolderExists(folder)) return {{}, Missing()};
  const Text key = Key(folder);
  const Text head = key == "/" ? key : key + "/";
  std::vector<Text> names;
  for (auto it = Files().names.lower_bound(head);
       it != Files().names.end() && it->first.compare(0, head.size(), head) == 0; ++it) {
    const Text name = it->first.substr(head.size());
    if (!name.empty() && name.find('/') == Text::npos) names.push_back(name);
  }
  return {std::move(names), {}};
}

FileError RemoveFolder(const Text& path) {
  if (!FolderExists(path)) return Missing();
  if (!ListFolder(path).value.empty()) return Fail(FileErrorCode::kOther, "Directory not empty");
  Files().names.erase(Key(path));
  return {};
}

FileResult<FileHandle> OpenRegularFile(const Text& path) {
  const NodeRef node = Find(path);
  if (!node) return Refused(Missing());
  if (node->kind == NodeKind::kFolder) return Refused(Fail(FileErrorCode::kIsFolder, "Is a directory"));
  return {Wrap(node), {}};
}

FileResult<FileHandle> OpenRegularFileNoFollow(const Text& path) { return OpenRegularFile(path); }

FileError ReplaceFile(const Text& from, const Text& to) {
  const NodeRef node = Find(from);
  if (!node) return Missing();
  if (!FolderFor(to)) return Missing();
  if (Find(to) == node) return {};
  Unname(to);
  Files().names.erase(Key(from));
  Files().names[Key(to)] = node;
  if (node->kind == NodeKind::kOutput) qihe_output_named(node->id, ToNative(Key(to)).c_str());
  return {};
}

FileError RemoveFile(const Text& path) {
  const NodeRef node = Find(path);
  if (!node || node->kind == NodeKind::kFolder) return Missing();
  Unname(path);
  return {};
}

FileError SyncFile(FileHandle handle) {
  if (!handle) return SystemError(Cause::kBadHandle);
  return {};
}

FileError SyncFolder(const Text& path) { return FolderExists(path) ? FileError{} : Missing(); }

FileError SetFileMode(FileHandle handle, unsigned mode) {
  if (!handle) return SystemError(Cause::kBadHandle);
  handle->node->mode = mode & 07777;
  return {};
}

unsigned FileMode(FileHandle handle) { return handle ? handle->node->mode : 0; }

unsigned NewFileMode() { return 0644; }

// The browser's files are the page's own: no limit to raise.
void AllowManyOpenFiles() {}

}  // namespace qihe
