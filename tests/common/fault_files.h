#pragma once
// A file layer for tests that passes every call to the disk but can make one
// chosen step go wrong: a write that finds the disk full, a read that fails,
// a copy that comes up short, or something done right after the step (raise
// a cancel flag, change a file). Steps are counted from Arm() on; Trace()
// names every step of the last run, so a test can first run a job cleanly,
// then fail each of its steps in turn.
//
//   FaultFiles files;
//   FileSplitter splitter(root, &files);
//   files.Arm(3, Fault::kNoSpace);  // the third step, if it writes, finds the disk full
//   files.StopAt(9);                // the job is killed as its ninth step starts

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/job_cancel.h"
#include "platform/file_system.h"

namespace qihe::testing {

// What a step does, which says which faults it can meet.
enum class StepKind {
  kRead,   // reads a source: can fail with an I/O error
  kWrite,  // makes or changes a file or name: can find the disk full
  kCopy,   // both, and can come up short
  kOther,  // looks, closes or tidies up: only the after-step action applies
};

enum class Fault {
  kNoSpace,     // a writing step fails with "No space left on device"
  kReadError,   // a reading step fails with "Input/output error"
  kShortWrite,  // a copy moves one byte less than asked and says it succeeded
  kAfter,       // the step succeeds, then the action given to Arm runs
};

struct Step {
  std::string name;
  StepKind kind;
};

class FaultFiles : public FileSystem {
 public:
  explicit FaultFiles(FileSystem& disk = FileSystem::Default()) : disk_(disk) {}

  // Makes step `step` (1-based, counted from now) meet `fault`; `after` runs
  // once that step is done (for kAfter).
  void Arm(int step, Fault fault, std::function<void()> after = {}) {
    Reset();
    step_ = step;
    fault_ = fault;
    after_ = std::move(after);
  }
  // Kills the job as step `step` (1-based, counted from now) starts: from it
  // on nothing reaches the disk. Changes fail ("Killed"), so the job's own
  // tidying up does nothing either; a lock is let go, as a dying process's
  // is, but its file stays. Looks, reads and closes go on.
  void StopAt(int step) {
    Reset();
    step_ = step;
    fault_ = Fault::kAfter;
    stop_ = true;
  }
  // Counts steps from now, failing none.
  void Reset() {
    owner_ = std::this_thread::get_id();
    count_ = 0;
    step_ = 0;
    stop_ = false;
    after_ = {};
    trace_.clear();
  }
  const std::vector<Step>& Trace() const { return trace_; }
  // Makes every MapWindow, on any thread, fail with `error` from now on; a
  // default FileError maps again. Call it while no job runs.
  void FailMaps(FileError error) { mapFailure_ = std::move(error); }

  // Whether a fault can meet a step of the given kind.
  static bool Applies(Fault fault, StepKind kind) {
    switch (fault) {
      case Fault::kNoSpace:
        return kind == StepKind::kWrite || kind == StepKind::kCopy;
      case Fault::kReadError:
        return kind == StepKind::kRead || kind == StepKind::kCopy;
      case Fault::kShortWrite:
        return kind == StepKind::kCopy;
      case Fault::kAfter:
        return true;
    }
    return false;
  }

  FileError OpenRegularFile(const Text& path, FileHandle* handle) override {
    Scope s(*this, "OpenRegularFile", StepKind::kRead);
    if (s.Fails()) return Refuse(s, handle);
    return disk_.OpenRegularFile(path, handle);
  }
  FileError OpenRegularFileNoFollow(const Text& path, FileHandle* handle) override {
    Scope s(*this, "OpenRegularFile", StepKind::kRead);  // the same step, links refused
    if (s.Fails()) return Refuse(s, handle);
    return disk_.OpenRegularFileNoFollow(path, handle);
  }
  std::int64_t FileSize(FileHandle handle) override {
    Scope s(*this, "FileSize", StepKind::kOther);
    return disk_.FileSize(handle);
  }
  void FileClose(FileHandle handle) override {
    Scope s(*this, "FileClose", StepKind::kOther);
    disk_.FileClose(handle);
  }
  FileError CreateTempBeside(const Text& besidePath, FileHandle* handle, Text* tempPath) override {
    Scope s(*this, "CreateTempBeside", StepKind::kWrite);
    if (s.Fails()) return Refuse(s, handle);
    return disk_.CreateTempBeside(besidePath, handle, tempPath);
  }
  FileError FileCopyRange(FileHandle in, std::int64_t inOffset, FileHandle out, std::int64_t length,
                          const CopyStep& onChunk, CopySide* failed) override {
    Scope s(*this, "FileCopyRange", StepKind::kCopy);
    if (s.Hit() && fault_ == Fault::kNoSpace) {
      // Half of it reaches the disk, then the disk is full.
      disk_.FileCopyRange(in, inOffset, out, length / 2, onChunk, failed);
      *failed = CopySide::kTarget;
      return s.Error();
    }
    if (s.Hit() && fault_ == Fault::kReadError) {
      *failed = CopySide::kSource;
      return s.Error();
    }
    if (s.Hit() && stop_) {
      *failed = CopySide::kTarget;
      return s.Error();
    }
    if (s.Hit() && fault_ == Fault::kShortWrite && length > 0) {
      return disk_.FileCopyRange(in, inOffset, out, length - 1, onChunk, failed);
    }
    return disk_.FileCopyRange(in, inOffset, out, length, onChunk, failed);
  }
  FileError SyncFile(FileHandle handle) override {
    Scope s(*this, "SyncFile", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.SyncFile(handle);
  }
  FileError SyncFolder(const Text& folder) override {
    Scope s(*this, "SyncFolder", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.SyncFolder(folder);
  }
  FileError ReplaceFile(const Text& from, const Text& to) override {
    Scope s(*this, "ReplaceFile", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.ReplaceFile(from, to);
  }
  FileError RemoveFile(const Text& path) override {
    Scope s(*this, "RemoveFile", StepKind::kOther);
    return s.Fails() ? s.Error() : disk_.RemoveFile(path);
  }
  FileError SetAside(const Text& path, Text* aside) override {
    Scope s(*this, "SetAside", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.SetAside(path, aside);
  }
  FileError CreateFolder(const Text& path) override {
    Scope s(*this, "CreateFolder", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.CreateFolder(path);
  }
  FileError RemoveFolder(const Text& path) override {
    Scope s(*this, "RemoveFolder", StepKind::kOther);
    return s.Fails() ? s.Error() : disk_.RemoveFolder(path);
  }
  FileError Look(const Text& path, PathKind* kind) override {
    Scope s(*this, "Look", StepKind::kOther);
    return disk_.Look(path, kind);
  }
  std::vector<Text> ListFolder(const Text& folder) override {
    Scope s(*this, "ListFolder", StepKind::kOther);
    return disk_.ListFolder(folder);
  }
  FileError LockFile(const Text& lockPath, FileHandle* lock) override {
    Scope s(*this, "LockFile", StepKind::kWrite);
    if (s.Fails()) return Refuse(s, lock);
    return disk_.LockFile(lockPath, lock);
  }
  void UnlockFile(FileHandle lock, const Text& lockPath) override {
    Scope s(*this, "UnlockFile", StepKind::kOther);
    if (s.Fails()) return disk_.FileClose(lock);  // killed: the lock file stays
    disk_.UnlockFile(lock, lockPath);
  }
  bool IsOwnLockFile(FileHandle lock) override {
    Scope s(*this, "IsOwnLockFile", StepKind::kOther);
    return disk_.IsOwnLockFile(lock);
  }
  FileError FileIdentity(FileHandle handle, Text* identity) override {
    Scope s(*this, "FileIdentity", StepKind::kOther);
    return disk_.FileIdentity(handle, identity);
  }
  FileError SetFileMode(FileHandle handle, unsigned mode) override {
    Scope s(*this, "SetFileMode", StepKind::kOther);
    return s.Fails() ? s.Error() : disk_.SetFileMode(handle, mode);
  }
  unsigned FileMode(FileHandle handle) override {
    Scope s(*this, "FileMode", StepKind::kOther);
    return disk_.FileMode(handle);
  }
  // Reads on other threads (the checksum of a split or merge, taken beside
  // the copy) pass uncounted: their steps would come in no fixed order.
  FileError FileReadInto(FileHandle handle, std::int64_t offset, std::span<std::uint8_t> into,
                         std::int64_t* got) override {
    if (std::this_thread::get_id() != owner_) return disk_.FileReadInto(handle, offset, into, got);
    Scope s(*this, "FileReadInto", StepKind::kRead);
    if (s.Fails()) {
      *got = 0;
      return s.Error();
    }
    return disk_.FileReadInto(handle, offset, into, got);
  }
  // Uncounted on other threads, as FileReadInto: a recovery coder writes
  // its rows beside the caller's copy, and half of a rebuilding merge's.
  FileError FileWrite(FileHandle handle, const Bytes& data) override {
    if (std::this_thread::get_id() != owner_) return disk_.FileWrite(handle, data);
    Scope s(*this, "FileWrite", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.FileWrite(handle, data);
  }
  FileError FileWriteAt(FileHandle handle, std::int64_t offset, const Bytes& data) override {
    if (std::this_thread::get_id() != owner_) return disk_.FileWriteAt(handle, offset, data);
    Scope s(*this, "FileWriteAt", StepKind::kWrite);
    return s.Fails() ? s.Error() : disk_.FileWriteAt(handle, offset, data);
  }
  // Uncounted on other threads, as FileReadInto.
  FileError MapWindow(FileHandle handle, std::int64_t offset, std::int64_t length,
                      MappedView* view) override {
    if (!mapFailure_.Ok()) return mapFailure_;
    if (std::this_thread::get_id() != owner_) return disk_.MapWindow(handle, offset, length, view);
    Scope s(*this, "MapWindow", StepKind::kRead);
    return s.Fails() ? s.Error() : disk_.MapWindow(handle, offset, length, view);
  }

 private:
  // One step: counted when it starts; the after-step action runs when it ends.
  class Scope {
   public:
    Scope(FaultFiles& f, const char* name, StepKind kind) : f_(f) {
      f_.trace_.push_back({name, kind});
      ++f_.count_;
      hit_ = f_.stop_ ? f_.count_ >= f_.step_ : f_.count_ == f_.step_ && Applies(f_.fault_, kind);
    }
    ~Scope() {
      if (hit_ && !f_.stop_ && f_.fault_ == Fault::kAfter && f_.after_) f_.after_();
    }
    bool Hit() const { return hit_; }
    // Whether this step fails outright, with Error().
    bool Fails() const {
      if (f_.stop_) return hit_;
      return hit_ && f_.fault_ != Fault::kAfter && f_.fault_ != Fault::kShortWrite;
    }
    FileError Error() const {
      if (f_.stop_) return {FileErrorCode::kIo, "Killed"};
      return f_.fault_ == Fault::kNoSpace
                 ? FileError{FileErrorCode::kNoSpace, "No space left on device"}
                 : FileError{FileErrorCode::kIo, "Input/output error"};
    }

   private:
    FaultFiles& f_;
    bool hit_ = false;
  };

  // A failed open: no handle, and the step's error.
  static FileError Refuse(const Scope& s, FileHandle* handle) {
    *handle = kInvalidHandle;
    return s.Error();
  }

  FileSystem& disk_;
  int count_ = 0;
  int step_ = 0;
  Fault fault_ = Fault::kAfter;
  bool stop_ = false;     // StopAt: every step from step_ on fails
  FileError mapFailure_;  // FailMaps
  std::function<void()> after_;
  std::vector<Step> trace_;
  std::thread::id owner_ = std::this_thread::get_id();  // the thread whose steps count
};

}  // namespace qihe::testing
