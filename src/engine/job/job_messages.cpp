/*
 * Turns the outcome of a split, merge, check or repair, and what such a job finds on the way, into
 * translated text for its log. The functions only build and return text: JobLog::Add puts a line
 * in the log and supplies its "\r\n". A failure goes from JobLog::End to JobOutcomeLine, which
 * tries SystemFailureLine, then RefusalLine, which hands what it doesn't know to
 * CountedRefusalLine; an empty text means "not one of mine" at each step. The functions named
 * ...Reason give fragments that fit the brackets of such a line, not whole lines. The one shared
 * state is the table of fixed texts behind Msg().
 */
#include "engine/job/job_messages.h"

#include <algorithm>
#include <string>

#include "engine/forms/checksum_file.h"
#include "engine/job/file_splitter.h"
#include "engine/forms/recovery_file.h"
#include "lang/catalog.h"
#include "lang/per_language.h"
#include "platform/codepage.h"

namespace qihe {
namespace {

// The texts that take no names or numbers, converted once in each language.
struct Messages {
  Text partTooLarge = Tr("每个分割文件最大 200MB ");
  Text isFolder = Tr("这里是一个文件夹");
  Text setsOwnName = Tr("与这组文件中的一个同名");
  Text otherSet = Tr("属于另一组文件");
  Text payloadDamaged = Tr("恢复分卷数据校验不符");
  Text crcsDisagree = Tr("恢复分卷记录的 CRC 与整个文件的 CRC 不符");
  Text recordUnreadable = Tr("记录无法读取，或不是本程序写的格式");
  Text recordOtherLock = Tr("记录不是在这里、在这台电脑上写的");
  Text outputExistsWhy = Tr("这个文件不是这组文件合并的结果");
  Text ownHiddenName = Tr("与本程序自用的隐藏文件同名");
  Text notFound = Tr("文件或文件夹不存在");
  Text accessDenied = Tr("没有权限");
  Text readOnly = Tr("磁盘是只读的");
  Text noSpace = Tr("磁盘空间不足");
  Text exists = Tr("已有同名的文件");
  Text io = Tr("读写设备出错");
  Text notAFile = Tr("不是普通文件");
  Text isLink = Tr("是一个链接，不会跟随");
  Text busy = Tr("文件正被其他程序使用");
  Text tooManyFiles = Tr("打开的文件太多");
  Text nameTooLong = Tr("文件名或路径太长");
};

const Messages& Msg() {
  // A function-local static is built on the first call, not at program start, and C++ lets only
  // one thread build it, which matters when a split and a merge run on two threads and both need a
  // text at once.
  static PerLanguage<Messages> m;
  return m.Get();
}

// A failure that names the system's reason: the file and that reason.
Text SystemFailureLine(const JobOutcome& o) {
  // Worked out before the switch, so it is also built for failures that end in the default and
  // drop it. These lines read only o.error and o.file; o.detail is left to the refusals.
  const Text reason = SystemReason(o.error);
  const Field file{"file", o.file};
  switch (o.failure) {
    case JobFailure::kOpen:
      return TrFill("无法打开文件 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kRead:
      return TrFill("读取文件失败 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kSourceChanged:
      return TrFill("文件在分割时被改动 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kMakeFolder:
      return TrFill("无法创建文件夹 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kWrite:
      return TrFill("写入文件失败 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kPartBlocked:
      return TrFill("分割文件的位置被占用 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kLock:
      return TrFill("无法创建锁文件 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kSave:
      return TrFill("无法保存合并文件 {file} ({reason})", {file, {"reason", reason}});
    case JobFailure::kChecksumUnreadable:
      return TrFill("无法读取校验文件 {file} ({reason})", {file, {"reason", reason}});
    default:
      // Empty sends JobOutcomeLine on to RefusalLine. A new failure that carries a system error
      // needs a case above, or its reason never reaches the log.
      return {};
  }
}

// "恢复分卷数无效: 6，5 个分割文件可以配 1 到 5 个恢复分卷，没有写入任何文件 /d/a.zip", or
// for a set with too many parts for any, "... 255 个分割文件太多，分割文件和恢复分卷一共最多 255
// 个，...".
// The most recovery parts in each group that `parts` parts take, or 0.
std::int64_t MostRecoveryPerGroup(std::int64_t parts) {
  // The search starts at the highest count that could work: no more recovery parts than members,
  // and at least one place of the code left for a member. It then steps down to the first count
  // RecoveryGroupCount finds a grouping for. With 0 parts it starts at 0 and the loop doesn't run.
  std::int64_t most = std::min<std::int64_t>(parts, kMostCodeParts - 1);
  while (most > 0 && RecoveryGroupCount(parts, most) == 0) --most;
  return most;
}

// Here o.count is the number of recovery parts asked for and o.size the number of parts in the
// set, not bytes. For 6 recovery parts asked of a 5-part set, the search starts at 5, and the line
// gives the range from 1 to what it finds.
Text BadRecoveryLine(const JobOutcome& o) {
  const std::int64_t most = MostRecoveryPerGroup(o.size);
  const auto parts = static_cast<std::uint64_t>(o.size);
  if (most < 1) {
    // The largest set that can have recovery parts at all: every group filled, with one place in
    // each kept for its single recovery part.
    const std::int64_t mostParts = kMostRecoveryGroups * (kMostCodeParts - 1);
    return TrFill("恢复分卷数无效: {count}，{parts} 个分割文件太多，最多 {most} 个分割文件可以配恢复分卷，没有写入任何文件 {file}",
                  {{"count", Num(static_cast<std::uint64_t>(o.count))},
                   {"parts", Num(parts)},
                   {"most", Num(static_cast<std::uint64_t>(mostParts))},
                   {"file", o.file}});
  }
  // A text of its own, since the general one would offer a range "1 to 1". In both texts {count}
  // is the number of parts in the set, while the number asked for goes in as {recovery}.
  if (most == 1) {
    return TrCount("恢复分卷数无效: {recovery}，{count} 个分割文件只能配 1 个恢复分卷，没有写入任何文件 {file}",
                   parts,
                   {{"recovery", std::to_string(o.count)},
                    {"count", Num(parts)},
                    {"file", o.file}});
  }
  return TrCount("恢复分卷数无效: {recovery}，{count} 个分割文件可以配 1 到 {most} 个恢复分卷，没有写入任何文件 {file}",
      parts,
      {{"recovery", std::to_string(o.count)},
       {"count", Num(parts)},
       {"most", Num(static_cast<std::uint64_t>(most))},
       {"file", o.file}});
}

// A refusal that counts: parts, bytes or recovery parts.
Text CountedRefusalLine(const JobOutcome& o) {
  // What these two numbers mean depends on the failure: o.size is the source's bytes for
  // kTooManyParts, the bytes of a part for kManyParts, the parts in the set for kBadRecoveryCount
  // and the sound recovery parts for kCannotRebuild. Both must be zero or more here, as a negative
  // value would turn into a huge unsigned one.
  const auto count = static_cast<std::uint64_t>(o.count);
  const auto size = static_cast<std::uint64_t>(o.size);
  switch (o.failure) {
    case JobFailure::kTooManyParts:
      // TrCount is given the size, not the count, because the amount the sentence counts is the
      // bytes. Cutting 3 bytes into 5 parts gives {count} 5 and {size} 3.
      return TrCount("分割份数太多: {count}，文件只有 {size} 字节，每个分割文件至少要有 1 字节，没有写入任何文件",
          size, {{"count", Num(count)}, {"size", Num(size)}});
    case JobFailure::kDamagedParts:
      return TrCount("分割文件校验不符 {file} ({count} 个分割文件与校验文件 {list} 不符)", count,
                     {{"file", o.file}, {"count", Num(count)}, {"list", o.detail}});
    case JobFailure::kManyParts:
      // For 1 MB cut into parts of 1 byte, {count} is 1048576, {size} is 1 and {limit} is 1000.
      return TrCount("分割文件太多: 将生成 {count} 个分割文件，每个 {size} 字节，超过 {limit} 个，没有写入任何文件 {file}",
          size,
          {{"count", Num(count)},
           {"size", Num(size)},
           {"limit", Num(FileSplitter::kPartLimit)},
           {"file", o.file}});
    case JobFailure::kBadRecoveryCount:
      return BadRecoveryLine(o);
    case JobFailure::kCannotRebuild:
      // o.count is the number of lost members, which is also how many sound recovery parts are
      // needed, so {count} stands twice in the text. o.detail names the first lost member.
      return TrCount("无法重建分割文件 {file} (缺少或损坏 {count} 个分割文件，第一个是 {first}，需要 {count} 个完好的恢复分卷，只有 {sound} 个)",
          count,
          {{"file", o.file}, {"count", Num(count)}, {"first", o.detail}, {"sound", Num(size)}});
    default:
      // The end of the chain: a failure with no case in any of the three switches gets no log
      // line. That is how kNotASet, a name that belongs to no set, stays silent.
      return {};
  }
}

// The line of a failure that names no system reason.
Text RefusalLine(const JobOutcome& o) {
  const Field file{"file", o.file};
  const Field reason{"reason", o.detail};
  switch (o.failure) {
    case JobFailure::kBadCount:
      // Printed with std::to_string from the signed value, because a refused count may be negative
      // and has to appear as it was given.
      return TrFill("分割份数无效: {count}，份数必须大于0，没有写入任何文件",
                    {{"count", std::to_string(o.count)}});
    case JobFailure::kBadSize:
      // The refused part size travels in o.count, not in o.size, and may be negative too.
      return TrFill("分割大小无效: {size}，大小必须大于0，没有写入任何文件",
                    {{"size", std::to_string(o.count)}});
    case JobFailure::kEmptySource:
      return TrFill("文件为空，没有可分割的内容 {file}", {file});
    case JobFailure::kSetBusy:
      return TrFill("另一个任务正在使用这组文件 {file}", {file});
    case JobFailure::kNoFirstPart:
      return TrFill("找不到第一个分割文件 {file}", {file});
    case JobFailure::kMissingPart:
      return TrFill("分割文件不完整，缺少 {file}", {file});
    case JobFailure::kMismatch:
      return TrFill("合并后的文件校验不符 {file} ({reason})", {file, reason});
    case JobFailure::kSetMismatch:
      return TrFill("分割文件校验不符 {file} ({reason})", {file, reason});
    case JobFailure::kFileMismatch:
      return TrFill("文件校验不符 {file} ({reason})", {file, reason});
    case JobFailure::kChecksumInvalid:
      return TrFill("校验文件无效 {file} ({reason})", {file, reason});
    case JobFailure::kChecksumOfOther:
      return TrFill("校验文件记录的是另一个文件 {file} (filename={name})", {file, {"name", o.detail}});
    case JobFailure::kNoChecksum:
      return TrFill("找不到校验文件 {file}", {file});
    case JobFailure::kBadJoinedName:
      return TrFill("校验文件记录的文件名不能使用 {file} ({reason})", {file, reason});
    case JobFailure::kNoRecoveryParts:
      return TrFill("找不到可用的恢复分卷 {file}", {file});
    case JobFailure::kRebuiltMismatch:
      return TrFill("重建的分割文件校验不符 {file}", {file});
    case JobFailure::kOutputExists:
      // The reason is a fixed text here; o.detail is not used for this failure.
      return TrFill("合并文件已存在，没有覆盖 {file} ({reason})",
                    {file, {"reason", Msg().outputExistsWhy}});
    case JobFailure::kNoOutputFolder:
      return TrFill("输出文件夹不存在 {file}", {file});
    default:
      return CountedRefusalLine(o);
  }
}

// The name of a checksum file at `path`, without its folder.
Text NameOf(const Text& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// A code with a case gives its translated text and drops error.message. The message is shown only
// for the remaining codes, so an engine text such as ShortWriteReason's is seen only when its
// error carries a code without a case here.
Text SystemReason(const FileError& error) {
  const Messages& m = Msg();
  switch (error.code) {
    case FileErrorCode::kNotFound:
      return m.notFound;
    case FileErrorCode::kAccessDenied:
      return m.accessDenied;
    case FileErrorCode::kReadOnly:
      return m.readOnly;
    case FileErrorCode::kNoSpace:
      return m.noSpace;
    case FileErrorCode::kExists:
      return m.exists;
    case FileErrorCode::kIsFolder:
      return m.isFolder;
    case FileErrorCode::kIo:
      return m.io;
    case FileErrorCode::kNotAFile:
      return m.notAFile;
    case FileErrorCode::kLink:
      return m.isLink;
    case FileErrorCode::kBusy:
      return m.busy;
    case FileErrorCode::kTooManyFiles:
      return m.tooManyFiles;
    case FileErrorCode::kNameTooLong:
      return m.nameTooLong;
    default:
      return error.message;  // the system's own words, or the engine's (a short write)
  }
}

// Success gives an empty text, and JobLog::End then adds nothing. The cancel is tested first, so a
// cancelled job gets the one cancel line and no failure text.
Text JobOutcomeLine(const JobOutcome& outcome) {
  if (outcome.IsCancelled()) return TrFill("操作已取消 {file}", {{"file", outcome.file}});
  if (outcome.Ok()) return {};
  if (Text line = SystemFailureLine(outcome); !line.empty()) return line;
  return RefusalLine(outcome);
}

// `minimum` must not be negative: it is printed as signed but handed to TrCount as unsigned.
Text TooLargeLine(std::int64_t minimum) {
  return TrCount("文件太大，最少分割 {count} 个文件", static_cast<std::uint64_t>(minimum),
                 {{"count", std::to_string(minimum)}});
}

Text PartTooLargeLine() { return Msg().partTooLarge; }

Text SplitWrittenLine(std::int64_t count, const Text& folder) {
  const auto n = static_cast<std::uint64_t>(count);
  return TrCount("已写入 {count} 个文件，都在文件夹 {folder}", n, {{"count", Num(n)}, {"folder", folder}});
}

// The text also says that the members on disk are still missing or damaged, since such a merge
// uses the rebuilt bytes for the joined file only. Putting rebuilt members in place is what Repair
// does.
Text MergedRebuiltLine(std::int64_t count) {
  const auto n = static_cast<std::uint64_t>(count);
  return TrCount("合并时用恢复分卷重建了 {count} 个分割文件；磁盘上的分割文件仍然缺少或损坏", n, {{"count", Num(n)}});
}

// The CRC shown is the one the checksum file records, not a computed one, so the line is true only
// once the joined bytes have been found to match. The checksum file is named without its folder.
Text JoinVerifiedLine(const Text& name, const FoundChecksum& found) {
  return TrFill("合并后的文件已通过校验 {name} (校验文件 {checksum}，CRC32 {crc})",
                {{"name", name}, {"checksum", NameOf(found.path)}, {"crc", CrcText(found.sum.crc)}});
}

// `set` picks the wording: true for the parts of a set, false for a single file checked against
// the checksum file beside it.
Text CheckVerifiedLine(bool set, const Text& what, const FoundChecksum& found) {
  const Field checksum{"checksum", NameOf(found.path)};
  const Field crc{"crc", CrcText(found.sum.crc)};
  if (set) {
    return TrFill("分割文件已通过校验 {what} (校验文件 {checksum}，CRC32 {crc})",
                  {{"what", what}, checksum, crc});
  }
  return TrFill("文件已通过校验 {what} (校验文件 {checksum}，CRC32 {crc})",
                {{"what", what}, checksum, crc});
}

// No CRC is shown because a .sfv list holds one for each part and none for the joined file; the
// same goes for JoinVerifiedByListLine.
Text CheckVerifiedByListLine(const Text& what, const Text& listPath) {
  return TrFill("分割文件已通过校验 {what} (校验文件 {checksum})",
                {{"what", what}, {"checksum", NameOf(listPath)}});
}

Text JoinVerifiedByListLine(const Text& name, const Text& listPath) {
  return TrFill("合并后的文件已通过校验 {name} (校验文件 {checksum})",
                {{"name", name}, {"checksum", NameOf(listPath)}});
}

Text BrokenPartLine(bool missing, const Text& path) {
  return missing ? TrFill("缺少分割文件 {file}", {{"file", path}})
                 : TrFill("分割文件已损坏 {file}", {{"file", path}});
}

Text IsFolderReason() { return Msg().isFolder; }

Text ShortWriteReason(std::int64_t got, std::int64_t want) {
  return TrCount("只写入了 {got} / {want} 字节", static_cast<std::uint64_t>(want),
                 {{"got", std::to_string(got)}, {"want", std::to_string(want)}});
}

Text SizeChangedReason(std::int64_t from, std::int64_t to) {
  return TrCount("大小从 {from} 字节变为 {to} 字节", static_cast<std::uint64_t>(to),
                 {{"from", std::to_string(from)}, {"to", std::to_string(to)}});
}

// Serves as the comparison as well as its wording: an empty text means that size and CRC both
// match. The size goes first, so `crc` has no effect when the sizes differ. With 10 bytes recorded
// and 9 found, the text speaks of sizes alone.
Text MismatchReason(const FoundChecksum& found, std::int64_t size, std::uint32_t crc) {
  if (size != found.sum.size) {
    return TrCount("大小为 {size} 字节，校验文件 {checksum} 记录的是 {recorded} 字节",
                   static_cast<std::uint64_t>(found.sum.size),
                   {{"size", std::to_string(size)},
                    {"checksum", found.path},
                    {"recorded", std::to_string(found.sum.size)}});
  }
  if (crc != found.sum.crc) {
    return TrFill("CRC32 为 {crc}，校验文件 {checksum} 记录的是 {recorded}",
                  {{"crc", CrcText(crc)}, {"checksum", found.path}, {"recorded", CrcText(found.sum.crc)}});
  }
  return {};
}

// `why` is a finished, translated reason, and the result is again only a reason: it fits the
// brackets of the kBadJoinedName line.
Text JoinedNameReason(const Text& name, const Text& why) {
  return TrFill("filename={name}，{why}", {{"name", name}, {"why", why}});
}

Text SetsOwnNameReason() { return Msg().setsOwnName; }

Text RebuiltLine(const Text& path) { return TrFill("已用恢复分卷重建 {file}", {{"file", path}}); }

Text RecoveryUnusableLine(const Text& path, const Text& why) {
  return TrFill("恢复分卷不能使用 {file} ({reason})", {{"file", path}, {"reason", why}});
}

Text RepairOutlookLine(std::int64_t lost, std::int64_t sound) {
  const auto n = static_cast<std::uint64_t>(lost);
  const auto have = static_cast<std::uint64_t>(sound);
  // Equal numbers are enough: 2 lost members with 2 sound recovery parts can be rebuilt, 3 with 2
  // can't. This holds for members of one group. In a set of three groups with one recovery part
  // each, two members lost in the same group can't be rebuilt although three recovery parts are
  // sound; GroupOutlookLine words that case.
  if (lost <= sound) {
    return TrCount("可以用恢复分卷修复: 缺少或损坏 {count} 个分割文件，有 {sound} 个完好的恢复分卷", n,
                   {{"count", Num(n)}, {"sound", Num(have)}});
  }
  return TrCount("无法用恢复分卷修复: 缺少或损坏 {count} 个分割文件，只有 {sound} 个完好的恢复分卷", n,
                 {{"count", Num(n)}, {"sound", Num(have)}});
}

Text NothingToRepairLine(const Text& what) {
  return TrFill("分割文件完好，不需要修复 {file}", {{"file", what}});
}

// Compares nothing: the text always says the group can't be repaired, so it suits only a group
// with more lost members than sound recovery parts. `group` is printed as given, so it has to
// count from 1.
Text GroupOutlookLine(std::int64_t group, std::int64_t groups, std::int64_t lost,
                      std::int64_t sound) {
  return TrFill("无法用恢复分卷修复: 第 {group} 组 (共 {groups} 组) 缺少或损坏的分割文件 {lost} 个，完好的恢复分卷只有 {sound} 个",
      {{"group", Num(static_cast<std::uint64_t>(group))},
       {"groups", Num(static_cast<std::uint64_t>(groups))},
       {"lost", Num(static_cast<std::uint64_t>(lost))},
       {"sound", Num(static_cast<std::uint64_t>(sound))}});
}

Text OtherSetReason() { return Msg().otherSet; }
Text PayloadDamagedReason() { return Msg().payloadDamaged; }
Text WrongRowsReason() { return Tr("恢复分卷的数据与重建出的分割文件不符"); }

// `perGroup` is the number of recovery parts in each group, not in the whole set. With one group
// the two are the same, and the short text does.
Text RecoveryCoverLine(std::int64_t parts, std::int64_t groups, std::int64_t perGroup) {
  const auto n = static_cast<std::uint64_t>(perGroup);
  if (groups <= 1) {
    return TrCount("恢复分卷可以重建这组文件中任意 {count} 个丢失或损坏的分割文件", n,
                   {{"count", Num(n)}});
  }
  // Rounded up, as the groups may differ in size: 600 parts in 3 groups give 602 / 3 = 200, and
  // 601 parts give 603 / 3 = 201.
  const auto largest = static_cast<std::uint64_t>((parts + groups - 1) / groups);
  // {total} and {run} are the same product for different reasons. Neighbouring parts lie in
  // different groups, so a run of perGroup x groups parts takes just perGroup from each group.
  // With 3 groups and 2 recovery parts each, there are 6 recovery parts, and any 6 parts in a row
  // can be lost.
  return TrCount("{parts} 个分割文件交错分为 {groups} 组，每组最多 {size} 个；{total} 个恢复分卷可以重建每组中任意 {count} 个丢失或损坏的分割文件，也就是任意相连的 {run} 个",
      n,
      {{"parts", Num(static_cast<std::uint64_t>(parts))},
       {"groups", Num(static_cast<std::uint64_t>(groups))},
       {"size", Num(largest)},
       {"total", Num(n * static_cast<std::uint64_t>(groups))},
       {"count", Num(n)},
       {"run", Num(n * static_cast<std::uint64_t>(groups))}});
}

Text ReplayFinishedLine(const Text& recordPath) {
  return TrFill("已完成上次中断的替换，新文件都已就位 {file}", {{"file", recordPath}});
}

Text ReplayUndoneLine(const Text& recordPath) {
  return TrFill("已撤销上次中断的替换，原来的文件都已放回 {file}", {{"file", recordPath}});
}

// The text promises that the files stay where they are. Job::LockSet keeps that promise by
// returning after a refusal, before it removes temporaries, and by clearing the record path so
// that no new record is written over this one.
Text RecordRefusedLine(const Text& recordPath, RecordRefusal why, const Text& name) {
  const Messages& m = Msg();
  Text reason;
  switch (why) {
    // kNone means there is no refusal and shares the general text, so the brackets are never left
    // empty for it. `name` is used for kForeignName alone.
    case RecordRefusal::kNone:
    case RecordRefusal::kUnreadable:
      reason = m.recordUnreadable;
      break;
    case RecordRefusal::kOtherLock:
      reason = m.recordOtherLock;
      break;
    case RecordRefusal::kForeignName:
      reason = TrFill("记录写的是不属于这组文件的 {name}", {{"name", name}});
      break;
  }
  return TrFill("未采用提交记录，文件保留在原处 {file} ({reason})",
                {{"file", recordPath}, {"reason", reason}});
}

// Worded as "another {count}", so the count should leave out the recovery parts that already have
// a RecoveryUnusableLine.
Text MoreUnusableRecoveryLine(std::int64_t count) {
  const auto n = static_cast<std::uint64_t>(count);
  return TrCount("另有 {count} 个恢复分卷不能使用", n, {{"count", Num(n)}});
}

Text CrcsDisagreeReason() { return Msg().crcsDisagree; }

Text MemberCountReason(std::int64_t recorded, std::int64_t count) {
  return TrFill("恢复分卷记录的分割文件数为 {recorded}，这组文件的分割文件数为 {count}",
                {{"recorded", std::to_string(recorded)}, {"count", std::to_string(count)}});
}

Text MemberDisagreesReason(const Text& memberName) {
  return TrFill("记录的大小或 CRC 与分割文件不符: {name}", {{"name", memberName}});
}

// Wraps SystemReason for use as a reason inside another line, such as the `why` of
// RecoveryUnusableLine.
Text CannotOpenReason(const FileError& error) {
  return TrFill("无法打开: {reason}", {{"reason", SystemReason(error)}});
}

// Belongs to a merge that succeeds, for which JobOutcomeLine gives nothing, so this line has to be
// added to the log separately.
Text AlreadyJoinedLine(const Text& path) {
  return TrFill("合并文件已存在，内容与这组文件合并的结果相同，保留原文件 {file}", {{"file", path}});
}

Text JoinedNameFromLine(const Text& checksumPath, const Text& name) {
  return TrFill("合并文件名取自校验文件 {checksum}: {name}", {{"checksum", checksumPath}, {"name", name}});
}

Text OwnHiddenNameReason() { return Msg().ownHiddenName; }

Text RenamedMemberLine(const Text& memberName, const Text& foundPath) {
  return TrFill("找到改名保存的分割文件 {part}: {path}",
                {{"part", memberName}, {"path", foundPath}});
}

}  // namespace qihe
