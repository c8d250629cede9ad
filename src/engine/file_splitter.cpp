#include "engine/file_splitter.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/checksum_file.h"
#include "engine/crc_reader.h"
#include "engine/part_set.h"
#include "engine/set_checksum.h"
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
  Text tooManyParts = Gbk("分割份数太多: ");
  Text tooManyPartsMid = Gbk("，文件只有 ");
  Text tooManyPartsTail = Gbk(" 字节，每个分割文件至少要有 1 字节，没有写入任何文件");
  Text badSize = Gbk("分割大小无效: ");
  Text badSizeTail = Gbk("，大小必须大于0，没有写入任何文件");
  Text emptySource = Gbk("文件为空，没有可分割的内容 ");
  Text openFailed = Gbk("无法打开文件 ");
  Text readFailed = Gbk("读取文件失败 ");
  Text sourceChanged = Gbk("文件在分割时被改动 ");
  Text sizeFrom = Gbk("大小从 ");
  Text sizeTo = Gbk(" 字节变为 ");
  Text bytes = Gbk(" 字节");
  Text folderFailed = Gbk("无法创建文件夹 ");
  Text writeFailed = Gbk("写入文件失败 ");
  Text shortWrite = Gbk("只写入了 ");
  Text partBlocked = Gbk("分割文件的位置被占用 ");
  Text isFolder = Gbk("这里是一个文件夹");
  Text setBusy = Gbk("另一个任务正在使用这组文件 ");
  Text cancelled = Gbk("操作已取消 ");
  Text noFirstPart = Gbk("找不到第一个分割文件 ");
  Text missingPart = Gbk("分割文件不完整，缺少 ");
  Text saveFailed = Gbk("无法保存合并文件 ");
  Text mismatch = Gbk("合并后的文件校验不符 ");
  Text mismatchSize = Gbk("大小为 ");
  Text mismatchCrc = Gbk("CRC32 为 ");
  Text mismatchRecorded = Gbk("，校验文件 ");
  Text mismatchRecordedTail = Gbk(" 记录的是 ");
  Text verified = Gbk("合并后的文件已通过校验 ");
  Text verifiedSet = Gbk("分割文件已通过校验 ");
  Text verifiedFile = Gbk("文件已通过校验 ");
  Text verifyWith = Gbk(" (校验文件 ");
  Text verifyCrc = Gbk("，CRC32 ");
  Text verifyMismatchSet = Gbk("分割文件校验不符 ");
  Text verifyMismatchFile = Gbk("文件校验不符 ");
  Text noChecksum = Gbk("找不到校验文件 ");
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
  void Fail(const Text& what, const Text& path, const FileError& error) {
    Add(what + path + " (" + error.message + ")");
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

// The number n when `fileName` is base + "_part" + n + suffix (n in decimal
// without leading zeros), else 0.
std::int64_t PartNumber(const Text& fileName, const Text& base, const Text& suffix) {
  const std::size_t head = base.size() + Infix().size();
  if (fileName.size() <= head + suffix.size() || fileName.compare(0, base.size(), base) != 0 ||
      fileName.compare(base.size(), Infix().size(), Infix()) != 0 ||
      fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return 0;
  }
  const Text digits = fileName.substr(head, fileName.size() - suffix.size() - head);
  if (digits.empty() || digits.size() > 18 || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return 0;
  }
  return std::stoll(digits);
}

// A folder given with its trailing "/" as the system names it.
Text Dir(const Text& folder) {
  if (folder.empty()) return ".";
  if (folder.size() <= PathRootSize(folder)) return folder;
  return folder.substr(0, folder.size() - 1);
}

// The lock file of the set whose output is folder + name.
Text LockPath(const Text& folder, const Text& name) { return folder + "." + name + ".lock"; }

FileError Error(FileErrorCode code, Text message) { return {code, std::move(message)}; }

// The file name of a path, without its folder.
Text FileNameOf(const Text& path) { return path.substr(path.rfind('/') + 1); }

// What one job needs at every step: the file layer, the log, the cancel flag
// and the lock on its set. `path` is the file a cancelled job names (the
// source of a split, the output of a merge).
class Job {
 public:
  Job(FileSystem& fs, Text* log, const JobProgress& progress, const CancelFlag* cancel, Text path)
      : fs_(fs), log_(log, progress), cancel_(cancel), path_(std::move(path)) {}
  ~Job() {
    if (lock_ != kInvalidHandle) fs_.UnlockFile(lock_, lockPath_);
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  FileSystem& Fs() { return fs_; }
  JobLog& Log() { return log_; }
  bool Cancelled() const { return cancel_ && cancel_->Cancelled(); }
  const CancelFlag* CancelSource() const { return cancel_; }
  // Told to a copy after each chunk: go on unless cancelled.
  CopyStep Step(std::int64_t before) {
    return [this, before](std::int64_t moved) {
      log_.SetDone(before + moved);
      return !Cancelled();
    };
  }
  // Adds the failure line and returns false; a failure that comes of a
  // cancel is told as the cancel.
  bool Fail(const Text& what, const Text& path, const FileError& error) {
    if (error.code == FileErrorCode::kCancelled || Cancelled()) return Cancel();
    log_.Fail(what, path, error);
    return false;
  }
  bool Cancel() {
    log_.Add(Msg().cancelled + path_);
    return false;
  }

  // Makes every missing folder along `folder` (ending in "/"), keeping which
  // it made so that a failed job can take them away again.
  bool MakeFolders(const Text& folder) {
    for (std::size_t found = folder.find('/', std::max<std::size_t>(PathRootSize(folder), 1));
         found != Text::npos; found = folder.find('/', found + 1)) {
      const Text path = folder.substr(0, found);
      if (fs_.KindOf(path) == PathKind::kFolder) continue;
      if (fs_.CreateFolder(path)) {
        made_.push_back(path);
        continue;
      }
      const FileError error = LastFileError();
      if (fs_.KindOf(path) == PathKind::kFolder) continue;  // made by someone else meanwhile
      return Fail(Msg().folderFailed, path, error);
    }
    return true;
  }
  // Removes the folders this job made, deepest first, if they are empty.
  void RemoveMadeFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs_.RemoveFolder(*it);
    made_.clear();
  }

  // Takes the lock of the set whose output is folder + name, then removes
  // temporaries left by earlier jobs on the set. When the lock file can't be
  // made, the job fails as `what` + `file` would.
  bool LockSet(const Text& folder, const Text& name, const Text& base, const Text& suffix,
               const Text& what, const Text& file) {
    lockPath_ = LockPath(folder, name);
    lock_ = fs_.LockFile(lockPath_);
    if (lock_ == kInvalidHandle) {
      const FileError error = LastFileError();
      if (error.code == FileErrorCode::kBusy) {
        log_.Add(Msg().setBusy + folder + name);
        return false;
      }
      return Fail(what, file, error);
    }
    constexpr std::size_t kTail = 12;  // ".part-XXXXXX"
    for (const Text& entry : fs_.ListFolder(Dir(folder))) {
      if (entry.size() < 2 + kTail || entry[0] != '.') continue;
      // ".<name>.part-XXXXXX": the name is what stands between the dot and the tail.
      const Text of = entry.substr(1, entry.size() - 1 - kTail);
      if ((of == name || PartNumber(of, base, suffix) > 0) && IsTempOf(entry, of)) {
        fs_.RemoveFile(folder + entry);
      }
    }
    return true;
  }
  // Gives the lock up and removes the lock file (done before removing the
  // folders a failed job made).
  void UnlockSet() {
    if (lock_ == kInvalidHandle) return;
    fs_.UnlockFile(lock_, lockPath_);
    lock_ = kInvalidHandle;
  }

 private:
  FileSystem& fs_;
  JobLog log_;
  const CancelFlag* cancel_;
  Text path_;
  FileHandle lock_ = kInvalidHandle;
  Text lockPath_;
  std::vector<Text> made_;
};

// An open file, closed when it goes out of scope.
class Opened {
 public:
  Opened(FileSystem& fs, FileHandle handle) : fs_(fs), handle_(handle) {}
  ~Opened() { Close(); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  FileHandle Get() const { return handle_; }
  bool Ok() const { return handle_ != kInvalidHandle; }
  void Close() {
    if (handle_ != kInvalidHandle) fs_.FileClose(handle_);
    handle_ = kInvalidHandle;
  }

 private:
  FileSystem& fs_;
  FileHandle handle_;
};

Text ShortWriteReason(std::int64_t got, std::int64_t want) {
  return Msg().shortWrite + std::to_string(got) + " / " + std::to_string(want) + Msg().bytes;
}

// One file of a new set: its final name and the temporary it is written to.
struct NewFile {
  Text target;
  Text temp;
  bool existed = false;  // an earlier file stands at `target`
  Text aside;            // where that earlier file is kept until the job is done
  bool placed = false;   // the temporary has been renamed to `target`
};

// Puts temporaries in place of their targets and removes `stale` files, all
// or nothing: earlier files are first set aside, and put back if any step
// fails or the job is cancelled before the end. When earlier files are
// replaced, the folder's new names are flushed before the earlier files go.
bool Commit(Job& job, const Text& folder, std::vector<NewFile>& files,
            std::vector<NewFile>& stale) {
  FileSystem& fs = job.Fs();
  bool replacing = !stale.empty();
  auto undo = [&]() {
    for (std::vector<NewFile>* list : {&files, &stale}) {
      for (NewFile& f : *list) {
        if (f.placed && !f.existed) fs.RemoveFile(f.target);  // a new name: nothing stood there
        if (!f.aside.empty()) {
          // Back in place; when the aside is a second link to the very file
          // still standing there, the rename does nothing and the link goes.
          fs.ReplaceFile(f.aside, f.target);
          if (fs.KindOf(f.aside) != PathKind::kMissing) fs.RemoveFile(f.aside);
        }
        if (!f.placed && !f.temp.empty()) fs.RemoveFile(f.temp);
      }
    }
    if (replacing) fs.SyncFolder(Dir(folder));
  };
  auto fail = [&](const Text& what, const Text& path, const FileError& error) {
    undo();
    return job.Fail(what, path, error);
  };
  for (std::vector<NewFile>* list : {&files, &stale}) {
    for (NewFile& f : *list) {
      if (!f.existed) continue;
      replacing = true;
      if (!fs.SetAside(f.target, &f.aside)) {
        const FileError error = LastFileError();
        f.aside.clear();
        return fail(Msg().writeFailed, f.target, error);
      }
    }
  }
  if (job.Cancelled()) {
    undo();
    return job.Cancel();
  }
  for (NewFile& f : files) {
    if (!fs.ReplaceFile(f.temp, f.target)) {
      const FileError error = LastFileError();
      return fail(Msg().writeFailed, f.target, error);
    }
    f.placed = true;
  }
  for (NewFile& f : stale) {
    // Moved aside already where the system has no second links.
    if (!fs.RemoveFile(f.target) && fs.KindOf(f.target) != PathKind::kMissing) {
      return fail(Msg().writeFailed, f.target, LastFileError());
    }
    f.placed = true;
  }
  if (replacing && !fs.SyncFolder(Dir(folder))) {
    const FileError error = LastFileError();
    return fail(Msg().writeFailed, folder, error);
  }
  if (job.Cancelled()) {
    undo();
    return job.Cancel();
  }
  // From here on the new files stand; what is left is tidying up.
  for (std::vector<NewFile>* list : {&files, &stale}) {
    for (NewFile& f : *list) {
      if (!f.aside.empty()) fs.RemoveFile(f.aside);
    }
  }
  return true;
}

// How a split cuts a source of a given size: part count and part size, with
// any message the choice adds to the log; false when no part may be written.
using SplitPlan = std::function<bool(std::int64_t size, JobLog& log, std::int64_t* count,
                                     std::int64_t* partSize)>;

NameParts NamesOf(const FileSplitter& s, const Text& path) {
  NameParts n;
  n.folder = s.PathPart(path, 2);
  n.base = s.PathPart(path, 1);
  const Text fileName = s.PathPart(path, 4);
  n.suffix = fileName.substr(n.base.size());  // "." + ext, or ""
  return n;
}

// The name of a split set's checksum file: <base>.crc, unless that name holds
// the checksum of another source (a.zip and a.tar share the folder a/) or is
// the source's own name (a source a.crc); then <source name>.crc. A checksum
// of this source left under the other name goes with the earlier set. False,
// with *name the file, when an earlier checksum file can't be read.
bool ChecksumName(FileSystem& fs, const Text& folder, const Text& base, const Text& sourceName,
                  Text* name, std::vector<NewFile>* stale) {
  const Text own = base + ".crc";
  const Text other = sourceName + ".crc";
  SetChecksum there;
  Text unused;
  ChecksumRead read = ChecksumRead::kMissing;
  *name = own;
  if (own != sourceName) read = ReadChecksumFile(fs, folder + own, &there, &unused);
  if (read == ChecksumRead::kUnreadable) return false;
  if (own == sourceName || (read == ChecksumRead::kRead && there.fileName != sourceName)) {
    *name = other;
    return true;
  }
  read = ReadChecksumFile(fs, folder + other, &there, &unused);
  if (read == ChecksumRead::kUnreadable) {
    *name = other;
    return false;
  }
  if (read == ChecksumRead::kRead && there.fileName == sourceName) {
    NewFile old;
    old.target = folder + other;
    old.existed = true;
    stale->push_back(std::move(old));
  }
  return true;
}

// Removes temporaries of `name` in `folder` that a killed job left.
void RemoveTemporaries(FileSystem& fs, const Text& folder, const Text& name) {
  for (const Text& entry : fs.ListFolder(Dir(folder))) {
    if (IsTempOf(entry, name)) fs.RemoveFile(folder + entry);
  }
}

// The split itself: checks, then every part to a temporary, then the set in
// place of the earlier one.
bool SplitWith(const FileSplitter& s, FileSystem& fs, const Text& root, bool checksums,
               const Text& path, Text& log, const JobProgress& progress, const CancelFlag* cancel,
               const SplitPlan& plan) {
  Job job(fs, &log, progress, cancel, path);
  Opened source(fs, fs.OpenRegularFile(path));
  if (!source.Ok()) return job.Fail(Msg().openFailed, path, LastFileError());
  const std::int64_t size = fs.FileSize(source.Get());
  if (size == 0) {
    job.Log().Add(Msg().emptySource + path);
    return false;
  }
  std::int64_t count = 0;
  std::int64_t partSize = 0;
  if (!plan(size, job.Log(), &count, &partSize)) return false;
  if (job.Cancelled()) return job.Cancel();

  const NameParts names = NamesOf(s, path);
  // A root ("/", "C:/") ends in its "/" already.
  const Text folder = root + (root.back() == '/' ? "" : "/") + names.base + "/";
  const Text setName = names.base + names.suffix;
  const Text sourceName = s.PathPart(path, 4);
  std::vector<NewFile> parts(static_cast<std::size_t>(count));
  std::vector<NewFile> stale;
  const auto ok = [&]() -> bool {
    if (!job.MakeFolders(folder)) return false;
    if (!job.LockSet(folder, setName, names.base, names.suffix, Msg().writeFailed,
                     LockPath(folder, setName))) {
      return false;
    }

    // What stands at the part names now: an earlier set (kept until the new
    // one is complete), a link (replaced, never followed) or something that
    // is no file at all (refused before anything is written).
    for (std::int64_t i = 1; i <= count; ++i) {
      NewFile& part = parts[static_cast<std::size_t>(i - 1)];
      part.target = folder + PartName(names.base, i, names.suffix);
      switch (fs.KindOf(part.target)) {
        case PathKind::kMissing:
          break;
        case PathKind::kFile:
        case PathKind::kLink:
          part.existed = true;
          break;
        case PathKind::kFolder:
          job.Log().Fail(Msg().partBlocked, part.target,
                         Error(FileErrorCode::kIsFolder, Msg().isFolder));
          return false;
        case PathKind::kOther:
          job.Log().Fail(Msg().partBlocked, part.target, LastFileError());
          return false;
      }
    }
    // The checksum file of the set is written and put in place with the parts.
    NewFile sum;
    if (checksums) {
      Text sumName;
      if (!ChecksumName(fs, folder, names.base, sourceName, &sumName, &stale)) {
        return job.Fail(Msg().readFailed, folder + sumName, LastFileError());
      }
      sum.target = folder + sumName;
      RemoveTemporaries(fs, folder, s.PathPart(sum.target, 4));
      switch (fs.KindOf(sum.target)) {
        case PathKind::kMissing:
          break;
        case PathKind::kFile:
        case PathKind::kLink:
          sum.existed = true;
          break;
        case PathKind::kFolder:
          job.Log().Fail(Msg().partBlocked, sum.target,
                         Error(FileErrorCode::kIsFolder, Msg().isFolder));
          return false;
        case PathKind::kOther:
          job.Log().Fail(Msg().partBlocked, sum.target, LastFileError());
          return false;
      }
    }
    for (const Text& entry : fs.ListFolder(Dir(folder))) {
      if (PartNumber(entry, names.base, names.suffix) <= count) continue;
      const PathKind kind = fs.KindOf(folder + entry);
      if (kind != PathKind::kFile && kind != PathKind::kLink) continue;
      NewFile old;
      old.target = folder + entry;
      old.existed = true;
      stale.push_back(std::move(old));
    }
    const bool replacing =
        !stale.empty() || sum.existed ||
        std::any_of(parts.begin(), parts.end(), [](const NewFile& p) { return p.existed; });

    // The CRC is taken on a second thread from the same source while the
    // parts are copied.
    std::optional<CrcReader> crc;
    if (checksums) {
      crc.emplace(fs, job.CancelSource());
      crc->Add(source.Get(), 0, size);
    }

    job.Log().SetTotal(size);
    std::int64_t pos = 0;  // 0-based offset of the next part's first byte
    for (std::int64_t i = 1; i <= count; ++i) {
      if (job.Cancelled()) return job.Cancel();
      NewFile& part = parts[static_cast<std::size_t>(i - 1)];
      const std::int64_t length = i == count ? size - pos : partSize;
      Opened out(fs, fs.CreateTempBeside(part.target, &part.temp));
      if (!out.Ok()) {
        part.temp.clear();
        return job.Fail(Msg().writeFailed, part.target, LastFileError());
      }
      const std::int64_t before = job.Log().Done();
      CopySide side = CopySide::kTarget;
      const FileError copied =
          fs.FileCopyRange(source.Get(), pos, out.Get(), length, job.Step(before), &side);
      if (!copied.Ok()) {
        if (side == CopySide::kTarget || copied.code == FileErrorCode::kCancelled) {
          return job.Fail(Msg().writeFailed, part.target, copied);
        }
        return job.Fail(
            copied.code == FileErrorCode::kSourceChanged ? Msg().sourceChanged : Msg().readFailed,
            path, copied);
      }
      const std::int64_t written = fs.FileSize(out.Get());
      if (written != length) {
        return job.Fail(Msg().writeFailed, part.target,
                        Error(FileErrorCode::kShortWrite, ShortWriteReason(written, length)));
      }
      const std::int64_t now = fs.FileSize(source.Get());
      if (now != size) {
        return job.Fail(Msg().sourceChanged, path,
                        Error(FileErrorCode::kSourceChanged,
                              Msg().sizeFrom + std::to_string(size) + Msg().sizeTo +
                                  std::to_string(now) + Msg().bytes));
      }
      if (replacing && !fs.SyncFile(out.Get())) {
        return job.Fail(Msg().writeFailed, part.target, LastFileError());
      }
      job.Log().SetDone(before + length);
      pos += length;
    }

    if (crc) {
      FileError readError;
      if (!crc->Wait(&readError)) {
        return job.Fail(readError.code == FileErrorCode::kSourceChanged ? Msg().sourceChanged
                                                                        : Msg().readFailed,
                        path, readError);
      }
      parts.push_back(std::move(sum));  // from here on removed and committed with the parts
      NewFile& written = parts.back();
      Opened out(fs, fs.CreateTempBeside(written.target, &written.temp));
      if (!out.Ok()) {
        written.temp.clear();
        return job.Fail(Msg().writeFailed, written.target, LastFileError());
      }
      const FileError wrote =
          fs.FileWrite(out.Get(), ToBytes(FormatChecksumFile({sourceName, size, crc->Value()})));
      if (!wrote.Ok()) return job.Fail(Msg().writeFailed, written.target, wrote);
      if (replacing && !fs.SyncFile(out.Get())) {
        return job.Fail(Msg().writeFailed, written.target, LastFileError());
      }
      out.Close();
    }
    if (!Commit(job, folder, parts, stale)) {
      for (NewFile& p : parts) p.temp.clear();  // the commit took them away
      return false;
    }
    return true;
  }();
  if (!ok) {
    for (const NewFile& p : parts) {
      if (!p.temp.empty()) fs.RemoveFile(p.temp);
    }
    job.UnlockSet();
    job.RemoveMadeFolders();
    return false;
  }
  for (std::int64_t i = 1; i <= count; ++i) job.Log().Add(PartName(names.base, i, names.suffix));
  return true;
}

// `count` equal parts, the last taking the rest; with `raise`, at least as
// many parts as the size limit needs.
SplitPlan ByCount(std::int32_t count, bool raise) {
  return
      [count, raise](std::int64_t size, JobLog& log, std::int64_t* parts, std::int64_t* partSize) {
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
        if (*parts > size) {
          log.Add(Msg().tooManyParts + std::to_string(*parts) + Msg().tooManyPartsMid +
                  std::to_string(size) + Msg().tooManyPartsTail);
          return false;
        }
        *partSize = size / *parts;
        return true;
      };
}

// Parts of `partSize` bytes (lowered to the limit), the last taking the rest.
SplitPlan BySize(std::int64_t partSize) {
  return [partSize](std::int64_t size, JobLog& log, std::int64_t* count, std::int64_t* chosen) {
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

// Makes a CrcReader let go of its unread ranges when it goes out of scope, so
// the handles given to it can be closed after it, also on a failure.
class LetGo {
 public:
  explicit LetGo(std::optional<CrcReader>& reader) : reader_(reader) {}
  ~LetGo() {
    if (reader_) reader_->Abandon();
  }
  LetGo(const LetGo&) = delete;
  LetGo& operator=(const LetGo&) = delete;

 private:
  std::optional<CrcReader>& reader_;
};

// The set that the file at `path` belongs to: of the ways its name reads
// (parts, volumes), the first whose member 1 is there, else the first. False
// when the name is of no set.
bool ChooseSet(FileSystem& fs, const Text& path, PartSet* set) {
  const std::vector<PartSet> sets = SetsOf(path);
  if (sets.empty()) return false;
  *set = sets.front();
  for (const PartSet& s : sets) {
    if (fs.KindOf(s.folder + s.MemberName(1)) != PathKind::kMissing) {
      *set = s;
      break;
    }
  }
  return true;
}

// The members of `set`, part 1 to the highest number present; a missing
// number below that means the set is broken: it is logged and gives false,
// as does a set without part 1.
bool ListMembers(FileSystem& fs, const PartSet& set, JobLog& log, std::vector<Text>* members) {
  std::int64_t last = 0;
  for (const Text& entry : fs.ListFolder(Dir(set.folder)))
    last = std::max(last, set.MemberNumber(entry));
  for (std::int64_t k = 1; k <= last; ++k) {
    const Text member = set.folder + set.MemberName(k);
    if (fs.KindOf(member) == PathKind::kMissing) {
      log.Add((k == 1 ? Msg().noFirstPart : Msg().missingPart) + member);
      return false;
    }
    members->push_back(member);
  }
  if (members->empty()) {
    log.Add(Msg().noFirstPart + set.folder + set.MemberName(1));
    return false;
  }
  return true;
}

// Why joined bytes of `size` and `crc` are not what `found` records, or ""
// when they are.
Text Mismatch(const FoundChecksum& found, std::int64_t size, std::uint32_t crc) {
  if (size != found.sum.size) {
    return Msg().mismatchSize + std::to_string(size) + Msg().bytes + Msg().mismatchRecorded +
           found.path + Msg().mismatchRecordedTail + std::to_string(found.sum.size) + Msg().bytes;
  }
  if (crc != found.sum.crc) {
    return Msg().mismatchCrc + CrcText(crc) + Msg().mismatchRecorded + found.path +
           Msg().mismatchRecordedTail + CrcText(found.sum.crc);
  }
  return {};
}

// " (校验文件 a.crc，CRC32 CBF43926)" after a verified name.
Text VerifiedBy(const FoundChecksum& found) {
  return Msg().verifyWith + FileNameOf(found.path) + Msg().verifyCrc + CrcText(found.sum.crc) + ")";
}

// Joins member 1, 2, ... of the set that `path` belongs to. The bytes go to a
// temporary beside the output, which replaces the output only once every part
// was appended (and, when the set has a checksum file, found to match it), so
// a failed merge leaves an existing output as it was.
bool Merge(FileSystem& fs, const Text& path, Text* log, const JobProgress& progress,
           const CancelFlag* cancel) {
  PartSet set;
  if (!ChooseSet(fs, path, &set)) return false;
  const Text& folder = set.folder;
  const Text name = set.OutputName();
  const Text output = folder + name;
  Job job(fs, log, progress, cancel, output);
  if (fs.KindOf(Dir(folder)) != PathKind::kFolder) {
    job.Log().Add(Msg().noFirstPart + folder + set.MemberName(1));
    return false;
  }
  if (!job.LockSet(folder, name, set.stem, set.suffix, Msg().saveFailed, output)) return false;

  std::vector<Text> parts;
  if (!ListMembers(fs, set, job.Log(), &parts)) return false;
  const FoundChecksum sum = FindChecksum(fs, folder, name, set.ChecksumNames());
  if (sum.state == ChecksumLookup::kRefused) {
    job.Log().Add(sum.reason);
    return false;
  }
  const bool checked = sum.state == ChecksumLookup::kFound;

  std::vector<NewFile> joined(1);
  NewFile& result = joined.front();
  result.target = output;
  switch (fs.KindOf(output)) {
    case PathKind::kMissing:
      break;
    case PathKind::kFile:
    case PathKind::kLink:
      result.existed = true;
      break;
    case PathKind::kFolder:
      job.Log().Fail(Msg().saveFailed, output, Error(FileErrorCode::kIsFolder, Msg().isFolder));
      return false;
    case PathKind::kOther:
      job.Log().Fail(Msg().saveFailed, output, LastFileError());
      return false;
  }
  std::vector<NewFile> none;
  const auto ok = [&]() -> bool {
    Opened out(fs, fs.CreateTempBeside(output, &result.temp));
    if (!out.Ok()) {
      result.temp.clear();
      return job.Fail(Msg().saveFailed, output, LastFileError());
    }
    // With a checksum file, a second thread takes the CRC of each part while
    // the kernel copies it.
    std::optional<CrcReader> crc;
    if (checked) crc.emplace(fs, cancel);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (job.Cancelled()) return job.Cancel();
      Opened part(fs, fs.OpenRegularFile(parts[i]));
      if (!part.Ok()) return job.Fail(Msg().openFailed, parts[i], LastFileError());
      if (i == 0)
        fs.SetFileMode(out.Get(), fs.FileMode(part.Get()));  // the joined file gets part 1's mode
      const std::int64_t size = fs.FileSize(part.Get());
      total += size;
      job.Log().SetTotal(std::max(total, job.Log().Done()));
      const std::int64_t before = job.Log().Done();
      if (crc) crc->Add(part.Get(), 0, size);
      const LetGo letGo(crc);  // the reader is done with the part before it is closed
      CopySide side = CopySide::kTarget;
      const FileError copied =
          fs.FileCopyRange(part.Get(), 0, out.Get(), size, job.Step(before), &side);
      if (!copied.Ok()) {
        if (side == CopySide::kSource && copied.code != FileErrorCode::kCancelled) {
          return job.Fail(Msg().readFailed, parts[i], copied);
        }
        return job.Fail(Msg().writeFailed, output, copied);
      }
      FileError readError;
      if (crc && !crc->Wait(&readError)) {  // the part stays open until its CRC is taken
        return job.Fail(Msg().readFailed, parts[i], readError);
      }
      const std::int64_t written = fs.FileSize(out.Get());
      if (written != total) {
        return job.Fail(Msg().writeFailed, output,
                        Error(FileErrorCode::kShortWrite, ShortWriteReason(written, total)));
      }
      job.Log().SetDone(before + size);
      job.Log().Add(set.MemberName(static_cast<std::int64_t>(i + 1)));
    }
    if (crc) {
      const Text why = Mismatch(sum, crc->Bytes(), crc->Value());
      if (!why.empty()) {
        job.Log().Add(Msg().mismatch + output + " (" + why + ")");
        return false;
      }
    }
    if (result.existed && !fs.SyncFile(out.Get())) {
      return job.Fail(Msg().saveFailed, output, LastFileError());
    }
    out.Close();
    if (!Commit(job, folder, joined, none)) {
      result.temp.clear();  // the commit took it away
      return false;
    }
    return true;
  }();
  if (!ok && !result.temp.empty()) fs.RemoveFile(result.temp);
  if (ok && checked) job.Log().Add(Msg().verified + name + VerifiedBy(sum));
  return ok;
}

// Checks a set, or a joined file, against its checksum file; writes nothing.
bool VerifyPath(FileSystem& fs, const Text& path, Text* log, const JobProgress& progress,
                const CancelFlag* cancel) {
  Job job(fs, log, progress, cancel, path);
  PartSet set;
  const bool isSet =
      ChooseSet(fs, path, &set) && fs.KindOf(set.folder + set.MemberName(1)) != PathKind::kMissing;
  std::vector<Text> files;
  Text folder;
  Text name;
  std::vector<Text> names;
  if (isSet) {
    if (!ListMembers(fs, set, job.Log(), &files)) return false;
    folder = set.folder;
    name = set.OutputName();
    names = set.ChecksumNames();
  } else {
    Opened file(fs, fs.OpenRegularFile(path));
    if (!file.Ok()) return job.Fail(Msg().openFailed, path, LastFileError());
    folder = path.substr(0, path.rfind('/') + 1);
    name = FileNameOf(path);
    names = {WithoutExtension(name) + ".crc", name + ".crc"};
    files = {path};
  }
  const FoundChecksum sum = FindChecksum(fs, folder, name, names);
  if (sum.state == ChecksumLookup::kRefused) {
    job.Log().Add(sum.reason);
    return false;
  }
  if (sum.state == ChecksumLookup::kNone) {
    job.Log().Add(Msg().noChecksum + folder + names.front());
    return false;
  }

  CrcReader crc(fs, cancel);
  for (const Text& file : files) {
    Opened opened(fs, fs.OpenRegularFile(file));
    if (!opened.Ok()) return job.Fail(Msg().openFailed, file, LastFileError());
    crc.Add(opened.Get(), 0, fs.FileSize(opened.Get()));
    FileError error;
    if (!crc.Wait(&error)) return job.Fail(Msg().readFailed, file, error);
    job.Log().SetTotal(crc.Bytes());
    job.Log().SetDone(crc.Bytes());
  }
  const Text what = isSet ? folder + name : path;
  const Text why = Mismatch(sum, crc.Bytes(), crc.Value());
  if (!why.empty()) {
    job.Log().Add((isSet ? Msg().verifyMismatchSet : Msg().verifyMismatchFile) + what + " (" + why +
                  ")");
    return false;
  }
  job.Log().Add((isSet ? Msg().verifiedSet : Msg().verifiedFile) + what + VerifiedBy(sum));
  return true;
}

}  // namespace

FileSplitter::FileSplitter(Text partsRoot, FileSystem* files)
    : root_(partsRoot.empty() ? ProgramFolder() + "/files" : std::move(partsRoot)),
      files_(files ? files : &FileSystem::Default()) {
  // "/", "C:/" or "//server/share/" keep their last "/".
  while (root_.size() > std::max<std::size_t>(PathRootSize(root_), 1) && root_.back() == '/') {
    root_.pop_back();
  }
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
    case 1:
      return dot == Text::npos ? fileName : fileName.substr(0, dot);
    case 2:
      return slash == Text::npos ? Text() : path.substr(0, slash + 1);
    case 3:
      return dot == Text::npos ? Text() : fileName.substr(dot + 1);
    case 4:
      return fileName;
    default:
      return {};
  }
}

namespace {

// Interim: the outcome is taken from the job's result until the steps return it.
JobOutcome Interim(bool ok, const Text& path, const Text& log, const CancelFlag* cancel) {
  if (ok) return JobOutcome::Success();
  if (cancel && cancel->Cancelled()) return JobOutcome::Cancel(path);
  return JobOutcome::Failure(JobFailure::kWrite, path, {}, log.substr(0, log.find("\r\n")));
}

}  // namespace

JobOutcome FileSplitter::SplitByCount(const Text& path, std::int32_t count, Text& log,
                                      const JobProgress& progress, const CancelFlag* cancel) {
  // Sources above the limit go part by part; the streamed split also raises
  // the count to what the limit needs.
  FileHandle h = files_->OpenRegularFile(path);
  if (h == kInvalidHandle) {
    JobLog(&log, progress).Fail(Msg().openFailed, path, LastFileError());
    return Interim(false, path, log, cancel);
  }
  const std::int64_t size = files_->FileSize(h);
  files_->FileClose(h);
  if (size > kSizeLimit) return SplitByCountStreamed(path, count, log, progress, cancel);
  return Interim(SplitWith(*this, *files_, root_, checksums_, path, log, progress, cancel,
                           ByCount(count, false)),
                 path, log, cancel);
}

JobOutcome FileSplitter::SplitByCountStreamed(const Text& path, std::int32_t count, Text& log,
                                              const JobProgress& progress,
                                              const CancelFlag* cancel) {
  return Interim(SplitWith(*this, *files_, root_, checksums_, path, log, progress, cancel,
                           ByCount(count, true)),
                 path, log, cancel);
}

JobOutcome FileSplitter::SplitBySize(const Text& path, std::int64_t partSize, Text& log,
                                     const JobProgress& progress, const CancelFlag* cancel) {
  return Interim(
      SplitWith(*this, *files_, root_, checksums_, path, log, progress, cancel, BySize(partSize)),
      path, log, cancel);
}

JobOutcome FileSplitter::MergeInMemory(const Text& path, const JobProgress& progress,
                                       const CancelFlag* cancel) {
  Text log;
  return Interim(Merge(*files_, path, nullptr, progress, cancel), path, log, cancel);
}

JobOutcome FileSplitter::MergeStreamed(const Text& path, Text& log, const JobProgress& progress,
                                       const CancelFlag* cancel) {
  return Interim(Merge(*files_, path, &log, progress, cancel), path, log, cancel);
}

JobOutcome FileSplitter::Verify(const Text& path, Text& log, const JobProgress& progress,
                                const CancelFlag* cancel) const {
  return Interim(VerifyPath(*files_, path, &log, progress, cancel), path, log, cancel);
}

}  // namespace qihe
