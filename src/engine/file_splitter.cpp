#include "engine/file_splitter.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"

namespace qihe {
namespace {

const Text& Infix() {
  static const Text infix = "_part";
  return infix;
}

// The texts the engine writes into the log, converted once.
struct Messages {
  Text tooLargeHead = Gbk("文件太大，最少分割 ");
  Text tooLargeTail = Gbk(" 个文件");
  Text partTooLarge = Gbk("每个分割文件最大 200MB ");
  Text badCount = Gbk("分割份数无效: ");
  Text badCountTail = Gbk("，份数必须大于0，没有写入任何文件");
  Text badSize = Gbk("分割大小无效: ");
  Text badSizeTail = Gbk("，大小必须大于0，没有写入任何文件");
  Text openFailed = Gbk("无法打开文件 ");
  Text folderFailed = Gbk("无法创建文件夹 ");
  Text writeFailed = Gbk("写入文件失败 ");
  Text noFirstPart = Gbk("找不到第一个分割文件 ");
  Text saveFailed = Gbk("无法保存合并文件 ");
};

const Messages& Msg() {
  static const Messages m;
  return m;
}

// Adds one line at the front of the log and lets the caller take a copy.
class JobLog {
 public:
  JobLog(Text* log, const JobProgress& progress) : log_(log), progress_(progress) {}

  void Add(const Text& line) {
    if (log_) {
      Text grown;
      grown.reserve(line.size() + 2 + log_->size());
      grown.append(line).append("\r\n").append(*log_);
      *log_ = std::move(grown);
    }
    Report();
  }

  // A failure line: what failed, the file, and the reason.
  void Fail(const Text& what, const Text& path, std::uint32_t code) {
    Add(what + path + " (" + ErrorText(code) + ")");
  }

  void SetTotal(std::int64_t total) { total_ = total; }
  void SetDone(std::int64_t done) {
    done_ = done;
    Report();
  }
  std::int64_t Done() const { return done_; }

 private:
  void Report() const {
    if (progress_) progress_(done_, total_);
  }

  Text* log_;
  const JobProgress& progress_;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
};

// The parts of a source's name that part names are built from. `suffix` is
// "." + ext, or "" when the file name has no extension.
struct NameParts {
  Text folder;
  Text base;
  Text suffix;
};

Text PartName(const Text& base, std::int64_t n, const Text& suffix) {
  return base + Infix() + std::to_string(n) + suffix;
}

std::uint32_t LastError() { return errno ? static_cast<std::uint32_t>(errno) : EIO; }

// An open source file, closed when the job ends.
class Source {
 public:
  explicit Source(const Text& path)
      : handle_(FileOpen(path, kGenericRead, kShareRead, kOpenExisting, kFlagSequentialScan)),
        error_(handle_ == kInvalidHandle ? LastError() : 0) {}
  ~Source() { FileClose(handle_); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  bool Ok() const { return handle_ != kInvalidHandle; }
  std::uint32_t Error() const { return error_; }
  FileHandle Handle() const { return handle_; }
  std::int64_t Size() const { return FileSize(handle_); }

 private:
  FileHandle handle_;
  std::uint32_t error_;
};

// Writes `count` parts of the source: every part but the last has `partSize`
// bytes, the last takes the rest. Stops at the first part that can't be
// written completely, removes that part and says why in the log.
bool WriteParts(const Source& source, std::int64_t size, std::int64_t count,
                std::int64_t partSize, const NameParts& names, const Text& folder, JobLog& log) {
  log.SetTotal(size);
  std::int64_t pos = 1;  // 1-based position of the next part's first byte
  for (std::int64_t i = 1; i <= count; ++i) {
    const Text name = PartName(names.base, i, names.suffix);
    log.Add(name);
    const std::int64_t length = i == count ? size - pos + 1 : partSize;
    const Text target = folder + name;
    FileHandle out = FileOpen(target, kGenericWrite, kShareRead, kCreateAlways, 0u);
    if (out == kInvalidHandle) {
      log.Fail(Msg().writeFailed, target, LastError());
      return false;
    }
    const std::int64_t before = log.Done();
    std::uint32_t code = FileCopyRange(source.Handle(), pos - 1, out, length,
                                       [&](std::int64_t moved) { log.SetDone(before + moved); });
    FileClose(out);
    if (code != 0) {
      RemoveFile(target);
      log.Fail(Msg().writeFailed, target, code);
      return false;
    }
    log.SetDone(before + length);
    pos = partSize * i + 1;
  }
  return true;
}

bool MakePartFolder(const Text& folder, JobLog& log) {
  MakeFolders(folder);
  if (FolderExists(folder)) return true;
  log.Fail(Msg().folderFailed, folder, LastError());
  return false;
}

}  // namespace

FileSplitter::FileSplitter(Text partsRoot)
    : root_(partsRoot.empty() ? ProgramFolder() + "/files" : std::move(partsRoot)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

FileSplitter::~FileSplitter() = default;

std::unique_ptr<FileSplitter> FileSplitter::Clone() const {
  return std::make_unique<FileSplitter>(*this);
}

Text FileSplitter::PathPart(const Text& path, std::int32_t kind) const {
  const std::size_t slash = path.rfind('/');
  const Text fileName = slash == Text::npos ? path : path.substr(slash + 1);
  // Only a dot inside the file name starts an extension, and not one that
  // opens the name (".profile" has none).
  std::size_t dot = fileName.rfind('.');
  if (dot == 0) dot = Text::npos;
  switch (kind) {
    case 1: return dot == Text::npos ? fileName : fileName.substr(0, dot);
    case 2: return slash == Text::npos ? Text() : path.substr(0, slash + 1);
    case 3: return dot == Text::npos ? Text() : fileName.substr(dot + 1);
    case 4: return fileName;
    default: return {};
  }
}

namespace {

NameParts NamesOf(const FileSplitter& s, const Text& path) {
  NameParts n;
  n.folder = s.PathPart(path, 2);
  n.base = s.PathPart(path, 1);
  const Text fileName = s.PathPart(path, 4);
  n.suffix = fileName.substr(n.base.size());  // "." + ext, or ""
  return n;
}

}  // namespace

namespace {

// How a split cuts a source of a given size: part count and part size, with
// any message the choice adds to the log; false when no part may be written.
using SplitPlan = std::function<bool(std::int64_t size, JobLog& log, std::int64_t* count,
                                     std::int64_t* partSize)>;

bool SplitWith(const FileSplitter& s, const Text& root, const Text& path, Text& log,
               const JobProgress& progress, const SplitPlan& plan) {
  JobLog jobLog(&log, progress);
  Source source(path);
  if (!source.Ok()) {
    jobLog.Fail(Msg().openFailed, path, source.Error());
    return false;
  }
  const std::int64_t size = source.Size();
  std::int64_t count = 0;
  std::int64_t partSize = 0;
  if (!plan(size, jobLog, &count, &partSize)) return false;
  const NameParts names = NamesOf(s, path);
  const Text folder = root + "/" + names.base + "/";
  if (!MakePartFolder(folder, jobLog)) return false;
  return WriteParts(source, size, count, partSize, names, folder, jobLog);
}

// `count` equal parts, the last taking the rest; with `raise`, at least as
// many parts as the size limit needs.
SplitPlan ByCount(std::int32_t count, bool raise) {
  return [count, raise](std::int64_t size, JobLog& log, std::int64_t* parts,
                        std::int64_t* partSize) {
    *parts = count;
    const std::int64_t minimum = size / FileSplitter::kSizeLimit;
    if (raise && minimum > *parts) {
      *parts = minimum;
      log.Add(Msg().tooLargeHead + std::to_string(minimum) + Msg().tooLargeTail);
    }
    if (*parts < 1) {
      log.Add(Msg().badCount + std::to_string(count) + Msg().badCountTail);
      return false;
    }
    *partSize = size / *parts;
    return true;
  };
}

// Parts of `partSize` bytes (lowered to the limit), the last taking the rest.
SplitPlan BySize(std::int64_t partSize) {
  return [partSize](std::int64_t size, JobLog& log, std::int64_t* count,
                    std::int64_t* chosen) {
    std::int64_t bytes = partSize;
    if (bytes > FileSplitter::kSizeLimit) {
      log.Add(Msg().partTooLarge);
      bytes = FileSplitter::kSizeLimit;
    }
    if (bytes < 1) {
      log.Add(Msg().badSize + std::to_string(bytes) + Msg().badSizeTail);
      return false;
    }
    *count = size / bytes + (size % bytes != 0 ? 1 : 0);
    *chosen = bytes;
    return true;
  };
}

}  // namespace

bool FileSplitter::SplitByCount(const Text& path, std::int32_t count, Text& log,
                                const JobProgress& progress, const CancelFlag* cancel) {
  // Sources above the limit go part by part; the streamed split also raises
  // the count to what the limit needs.
  if (FileSizeOf(path) > kSizeLimit) {
    return SplitByCountStreamed(path, count, log, progress, cancel);
  }
  return SplitWith(*this, root_, path, log, progress, ByCount(count, false));
}

bool FileSplitter::SplitByCountStreamed(const Text& path, std::int32_t count, Text& log,
                                        const JobProgress& progress,
                                        const CancelFlag* /*cancel*/) {
  return SplitWith(*this, root_, path, log, progress, ByCount(count, true));
}

bool FileSplitter::SplitBySize(const Text& path, std::int64_t partSize, Text& log,
                               const JobProgress& progress,
                               const CancelFlag* /*cancel*/) {
  return SplitWith(*this, root_, path, log, progress, BySize(partSize));
}

namespace {

// Joins part 1, 2, ... of the set that `path` belongs to. The bytes go to a
// new file beside the output, which replaces the output only once every part
// was appended, so a failed merge leaves an existing output as it was.
bool Merge(const FileSplitter& s, const Text& path, Text* log, const JobProgress& progress) {
  const NameParts names = NamesOf(s, path);
  const std::size_t infix = names.base.rfind(Infix());
  if (infix == Text::npos) return false;
  const Text prefix = names.base.substr(0, infix);
  JobLog jobLog(log, progress);

  std::vector<Text> parts;
  std::int64_t total = 0;
  for (std::int64_t k = 1;; ++k) {
    const Text part = names.folder + PartName(prefix, k, names.suffix);
    const std::int64_t size = FileSizeOf(part);
    if (size < 0) break;
    parts.push_back(part);
    total += size;
  }
  if (parts.empty()) {
    jobLog.Add(Msg().noFirstPart + names.folder + PartName(prefix, 1, names.suffix));
    return false;
  }
  jobLog.SetTotal(total);

  const Text output = names.folder + prefix + names.suffix;
  Text temp;
  FileHandle out = CreateTempBeside(output, &temp);
  if (out == kInvalidHandle) {
    jobLog.Fail(Msg().saveFailed, output, LastError());
    return false;
  }
  auto abandon = [&](const Text& what, const Text& file, std::uint32_t code) {
    FileClose(out);
    RemoveFile(temp);
    jobLog.Fail(what, file, code);
    return false;
  };

  for (std::size_t i = 0; i < parts.size(); ++i) {
    Source part(parts[i]);
    if (!part.Ok()) return abandon(Msg().openFailed, parts[i], part.Error());
    if (i == 0) SetFileMode(out, FileMode(part.Handle()));  // the joined file gets part 1's mode
    const std::int64_t before = jobLog.Done();
    const std::int64_t size = part.Size();
    std::uint32_t code = FileCopyRange(part.Handle(), 0, out, size, [&](std::int64_t moved) {
      jobLog.SetDone(before + moved);
    });
    if (code != 0) return abandon(Msg().writeFailed, output, code);
    jobLog.Add(PartName(prefix, static_cast<std::int64_t>(i + 1), names.suffix));
  }
  FileClose(out);
  if (!ReplaceFile(temp, output)) {
    const std::uint32_t code = LastError();
    RemoveFile(temp);
    jobLog.Fail(Msg().saveFailed, output, code);
    return false;
  }
  return true;
}

}  // namespace

bool FileSplitter::MergeInMemory(const Text& path, const JobProgress& progress,
                                 const CancelFlag* /*cancel*/) {
  return Merge(*this, path, nullptr, progress);
}

bool FileSplitter::MergeStreamed(const Text& path, Text& log, const JobProgress& progress,
                                 const CancelFlag* /*cancel*/) {
  return Merge(*this, path, &log, progress);
}

}  // namespace qihe
