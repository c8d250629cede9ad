#include "engine/commit/commit_journal.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <span>
#include <string_view>

#include "engine/forms/set_files.h"

namespace qihe {
namespace {

// The form that carries the lock's identity; the first form is refused.
constexpr std::string_view kHeading = "qihe-commit 2\n";
// Longer than any name a file system holds, with a temporary's tail.
constexpr std::size_t kNameLimit = 4096;
// Longer than any file identity a system gives.
constexpr std::size_t kIdentityLimit = 256;

// ---- Reading the record's bytes ----

// A cursor over the record that takes its pieces in order and fails for good
// at the first one that is not there.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  bool Ok() const { return ok_; }
  bool AtEnd() const { return rest_.empty(); }

  // Takes `word` if the bytes start with it.
  bool Take(std::string_view word) {
    if (!ok_ || rest_.substr(0, word.size()) != word) return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  void Expect(std::string_view word) { ok_ = Take(word); }

  // A decimal count of at most `digits` digits.
  std::size_t Number(std::size_t digits) {
    std::size_t n = 0;
    const char* end = rest_.data() + std::min(rest_.size(), digits);
    const auto [stop, error] = std::from_chars(rest_.data(), end, n);
    if (!ok_ || error != std::errc() || stop == rest_.data()) {
      ok_ = false;
      return 0;
    }
    rest_.remove_prefix(static_cast<std::size_t>(stop - rest_.data()));
    return n;
  }

  // "<length>:<bytes>", the length bounded, the name a bare file name.
  Text Name() {
    const std::size_t length = Number(4);
    Expect(":");
    if (!ok_ || length > kNameLimit || length > rest_.size()) {
      ok_ = false;
      return {};
    }
    Text name(rest_.substr(0, length));
    rest_.remove_prefix(length);
    if (!InFolderName(name)) ok_ = false;
    return name;
  }

  // "<length>:<identity>": printable, no spaces, not empty.
  Text Identity() {
    const std::size_t length = Number(3);
    Expect(":");
    if (!ok_ || length == 0 || length > kIdentityLimit || length > rest_.size()) {
      ok_ = false;
      return {};
    }
    Text identity(rest_.substr(0, length));
    rest_.remove_prefix(length);
    if (!std::all_of(identity.begin(), identity.end(),
                     [](char c) { return c > ' ' && c < 0x7F; })) {
      ok_ = false;
    }
    return identity;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// One step line, after its kind word; false when it breaks a rule.
bool ReadPlaced(Reader& in, CommitRecord* record) {
  CommitRecord::Placed step;
  const std::size_t existed = in.Number(1);
  in.Expect(" ");
  step.temp = in.Name();
  in.Expect(" ");
  step.target = in.Name();
  in.Expect("\n");
  if (!in.Ok() || existed > 1 || !IsTempOf(step.temp, step.target)) return false;
  step.existed = existed == 1;
  record->placed.push_back(std::move(step));
  return true;
}

bool ReadStale(Reader& in, CommitRecord* record) {
  Text target = in.Name();
  in.Expect("\n");
  if (!in.Ok()) return false;
  record->stale.push_back(std::move(target));
  return true;
}

// ---- Replaying ----

// Reads the record at `path`, bounded: false when it is missing, unreadable
// or longer than kCommitRecordLimit.
bool ReadRecordFile(FileSystem& fs, const Text& path, Text* bytes) {
  FileHandle handle = kInvalidHandle;
  if (!fs.OpenRegularFile(path, &handle).Ok()) return false;
  const std::int64_t size = fs.FileSize(handle);
  bool ok = size > 0 && size <= kCommitRecordLimit;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(size));
    std::int64_t got = 0;
    const std::span<std::uint8_t> into(reinterpret_cast<std::uint8_t*>(bytes->data()),
                                       bytes->size());
    ok = fs.FileReadInto(handle, 0, into, &got).Ok() && got == size;
  }
  fs.FileClose(handle);
  return ok;
}

// A commit's files as they stand now: whether each temporary and target is
// there, and where each earlier file was set aside (the temporaries of a
// target that are not its new file's).
class Standing {
 public:
  Standing(FileSystem& fs, const Text& folder, const CommitRecord& record)
      : fs_(fs), folder_(folder) {
    std::map<Text, const Text*> newTemps;
    for (const CommitRecord::Placed& p : record.placed) newTemps[p.target] = &p.temp;
    for (const Text& s : record.stale) newTemps.emplace(s, nullptr);
    for (const Text& entry : fs_.ListFolder(qihe::Dir(folder_))) {
      const auto owner = newTemps.find(TempOwnerOf(entry));
      if (owner == newTemps.end()) continue;
      if (owner->second && *owner->second == entry) continue;
      aside_[owner->first] = entry;
    }
  }

  bool Has(const Text& name) { return fs_.KindOf(folder_ + name) != PathKind::kMissing; }

  // Whether every new file stands at its name, its temporary gone: the
  // commit got past the point where it could only go on.
  bool AllPlaced(const CommitRecord& record) {
    return std::all_of(
        record.placed.begin(), record.placed.end(),
        [this](const CommitRecord::Placed& p) { return !Has(p.temp) && Has(p.target); });
  }

  // Puts the earlier file of `target` back, if it was set aside.
  void PutBack(const Text& target) {
    const auto it = aside_.find(target);
    if (it == aside_.end()) return;
    const Text aside = folder_ + it->second;
    fs_.ReplaceFile(aside, folder_ + target);
    // A second link to the file still standing there stays after the rename.
    if (fs_.KindOf(aside) != PathKind::kMissing) fs_.RemoveFile(aside);
    aside_.erase(it);
  }

  // Removes every earlier file kept aside.
  void DropAsides() {
    for (const auto& [target, aside] : aside_) fs_.RemoveFile(folder_ + aside);
    aside_.clear();
  }

 private:
  FileSystem& fs_;
  const Text& folder_;
  std::map<Text, Text> aside_;  // target -> the temporary its earlier file is kept under
};

// The new files stand: removes what is left of the stale files and of the
// earlier ones.
void Finish(FileSystem& fs, const Text& folder, const CommitRecord& record, Standing& now) {
  for (const Text& s : record.stale) {
    if (now.Has(s)) fs.RemoveFile(folder + s);
  }
  fs.SyncFolder(Dir(folder));
  now.DropAsides();
}

// The new files do not all stand: takes away those that do and puts every
// earlier file back. The temporaries stay until the record is gone, so that
// a replay cut short replays the same way.
void Undo(FileSystem& fs, const Text& folder, const CommitRecord& record, Standing& now) {
  for (const CommitRecord::Placed& p : record.placed) {
    const bool placed = !now.Has(p.temp) && now.Has(p.target);
    if (placed && !p.existed) fs.RemoveFile(folder + p.target);
    now.PutBack(p.target);
  }
  for (const Text& s : record.stale) now.PutBack(s);
  fs.SyncFolder(Dir(folder));
}

// Every name a record's steps touch, targets and stale files.
std::vector<Text> TouchedNames(const CommitRecord& record) {
  std::vector<Text> names;
  for (const CommitRecord::Placed& p : record.placed) names.push_back(p.target);
  for (const Text& s : record.stale) names.push_back(s);
  return names;
}

// The first name the record may not touch in `set`'s folder, or "" when it
// touches only the set's own files: a name outside the set, the set's lock
// or record, or a name that comes twice (also by case alone, which on
// exFAT or NTFS is one file).
Text ForeignName(const CommitRecord& record, const PartSet& set) {
  const Text lock = FileNameOf(SetLockPath(set));
  const Text itself = FileNameOf(SetCommitRecordPath(set));
  std::set<Text> seen;
  for (const Text& name : TouchedNames(record)) {
    const Text folded = FoldedName(name);
    if (!IsSetsOwnFile(set, name) || folded == FoldedName(lock) || folded == FoldedName(itself) ||
        !seen.insert(folded).second) {
      return name;
    }
  }
  return {};
}

// Reads and checks the record of `set`: the rule it breaks in *report, or
// true with the record in *record.
bool AcceptRecord(FileSystem& fs, const PartSet& set, const Text& lockIdentity,
                  CommitRecord* record, ReplayReport* report) {
  Text bytes;
  report->replay = Replay::kRefused;
  if (!ReadRecordFile(fs, SetCommitRecordPath(set), &bytes) || !ParseCommitRecord(bytes, record)) {
    report->why = RecordRefusal::kUnreadable;
    return false;
  }
  if (lockIdentity.empty() || record->lock != lockIdentity) {
    report->why = RecordRefusal::kOtherLock;
    return false;
  }
  report->name = ForeignName(*record, set);
  if (!report->name.empty()) {
    report->why = RecordRefusal::kForeignName;
    return false;
  }
  *report = {};
  return true;
}

}  // namespace

bool InFolderName(const Text& name) {
  return CheckOutsideName(name, NameRule::kInFolder) == NameFault::kNone;
}

Text FormatCommitRecord(const CommitRecord& record) {
  const auto name = [](const Text& n) { return std::to_string(n.size()) + ":" + n; };
  Text out(kHeading);
  out += "lock " + name(record.lock) + "\n";
  for (const CommitRecord::Placed& p : record.placed) {
    out += "place " + std::string(p.existed ? "1 " : "0 ") + name(p.temp) + " " + name(p.target) +
           "\n";
  }
  for (const Text& s : record.stale) out += "stale " + name(s) + "\n";
  out += "end " + std::to_string(record.placed.size() + record.stale.size()) + "\n";
  return out;
}

bool ParseCommitRecord(const Text& bytes, CommitRecord* record) {
  if (static_cast<std::int64_t>(bytes.size()) > kCommitRecordLimit) return false;
  Reader in(bytes);
  in.Expect(kHeading);
  in.Expect("lock ");
  CommitRecord read;
  read.lock = in.Identity();
  in.Expect("\n");
  for (;;) {
    if (!in.Ok()) return false;
    if (in.Take("place ")) {
      if (!ReadPlaced(in, &read)) return false;
    } else if (in.Take("stale ")) {
      if (!ReadStale(in, &read)) return false;
    } else {
      break;
    }
  }
  in.Expect("end ");
  const std::size_t count = in.Number(10);
  in.Expect("\n");
  if (!in.Ok() || !in.AtEnd() || count != read.placed.size() + read.stale.size()) return false;
  *record = std::move(read);
  return true;
}

FileError WriteCommitRecord(FileSystem& fs, const Text& path, const CommitRecord& record,
                            bool flush) {
  FileHandle out = kInvalidHandle;
  Text temp;
  FileError e = fs.CreateTempBeside(path, &out, &temp);
  if (!e.Ok()) return e;
  e = fs.FileWrite(out, ToBytes(FormatCommitRecord(record)));
  if (e.Ok() && flush) e = fs.SyncFile(out);
  fs.FileClose(out);
  if (e.Ok()) e = fs.ReplaceFile(temp, path);
  if (!e.Ok()) {
    fs.RemoveFile(temp);
    return e;
  }
  if (flush) e = fs.SyncFolder(Dir(path.substr(0, path.rfind('/') + 1)));
  if (!e.Ok()) fs.RemoveFile(path);
  return e;
}

ReplayReport ReplayCommit(FileSystem& fs, const PartSet& set, const Text& lockIdentity) {
  const Text recordPath = SetCommitRecordPath(set);
  if (fs.KindOf(recordPath) == PathKind::kMissing) return {};
  CommitRecord record;
  ReplayReport report;
  if (!AcceptRecord(fs, set, lockIdentity, &record, &report)) return report;
  const Text& folder = set.folder;
  Standing now(fs, folder, record);
  const bool forward = now.AllPlaced(record);
  if (forward) {
    Finish(fs, folder, record, now);
  } else {
    Undo(fs, folder, record, now);
  }
  // Only once the record is gone may the new files' temporaries go.
  fs.RemoveFile(recordPath);
  for (const CommitRecord::Placed& p : record.placed) {
    if (now.Has(p.temp)) fs.RemoveFile(folder + p.temp);
  }
  report.replay = forward ? Replay::kFinished : Replay::kUndone;
  return report;
}

}  // namespace qihe
