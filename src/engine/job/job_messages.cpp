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

// The texts, converted once in each language.
struct Messages {
  Text tooLargeHead = Tr("文件太大，最少分割 ");
  Text tooLargeTail = Tr(" 个文件");
  Text partTooLarge = Tr("每个分割文件最大 200MB ");
  Text badCount = Tr("分割份数无效: ");
  Text badCountTail = Tr("，份数必须大于0，没有写入任何文件");
  Text tooManyParts = Tr("分割份数太多: ");
  Text tooManyPartsMid = Tr("，文件只有 ");
  Text tooManyPartsTail = Tr(" 字节，每个分割文件至少要有 1 字节，没有写入任何文件");
  Text badSize = Tr("分割大小无效: ");
  Text badSizeTail = Tr("，大小必须大于0，没有写入任何文件");
  Text emptySource = Tr("文件为空，没有可分割的内容 ");
  Text openFailed = Tr("无法打开文件 ");
  Text readFailed = Tr("读取文件失败 ");
  Text sourceChanged = Tr("文件在分割时被改动 ");
  Text sizeFrom = Tr("大小从 ");
  Text sizeTo = Tr(" 字节变为 ");
  Text bytes = Tr(" 字节");
  Text folderFailed = Tr("无法创建文件夹 ");
  Text writeFailed = Tr("写入文件失败 ");
  Text shortWrite = Tr("只写入了 ");
  Text partBlocked = Tr("分割文件的位置被占用 ");
  Text isFolder = Tr("这里是一个文件夹");
  Text setBusy = Tr("另一个任务正在使用这组文件 ");
  Text lockFailed = Tr("无法创建锁文件 ");
  Text cancelled = Tr("操作已取消 ");
  Text noFirstPart = Tr("找不到第一个分割文件 ");
  Text missingPart = Tr("分割文件不完整，缺少 ");
  Text saveFailed = Tr("无法保存合并文件 ");
  Text mismatch = Tr("合并后的文件校验不符 ");
  Text mismatchSize = Tr("大小为 ");
  Text mismatchCrc = Tr("CRC32 为 ");
  Text mismatchRecorded = Tr("，校验文件 ");
  Text mismatchRecordedTail = Tr(" 记录的是 ");
  Text verified = Tr("合并后的文件已通过校验 ");
  Text verifiedSet = Tr("分割文件已通过校验 ");
  Text verifiedFile = Tr("文件已通过校验 ");
  Text verifyWith = Tr(" (校验文件 ");
  Text verifyCrc = Tr("，CRC32 ");
  Text verifyMismatchSet = Tr("分割文件校验不符 ");
  Text verifyMismatchFile = Tr("文件校验不符 ");
  Text noChecksum = Tr("找不到校验文件 ");
  Text checksumUnreadable = Tr("无法读取校验文件 ");
  Text checksumInvalid = Tr("校验文件无效 ");
  Text checksumOfOther = Tr("校验文件记录的是另一个文件 ");
  Text badJoinedName = Tr("校验文件记录的文件名不能使用 ");
  Text comma = Tr("，");
  Text setsOwnName = Tr("与这组文件中的一个同名");
  Text damagedPart = Tr("分割文件已损坏 ");
  Text missingPartNamed = Tr("缺少分割文件 ");
  Text damagedParts = Tr(" 个分割文件与校验文件 ");
  Text damagedPartsTail = Tr(" 不符");
  Text manyParts = Tr("分割文件太多: 将生成 ");
  Text manyPartsMid = Tr(" 个分割文件，每个 ");
  Text manyPartsOver = Tr(" 字节，超过 ");
  Text manyPartsTail = Tr(" 个，没有写入任何文件 ");
  Text badRecovery = Tr("恢复分卷数无效: ");
  Text badRecoveryMid = Tr("，");
  Text badRecoveryRange = Tr(" 个分割文件可以配 1 到 ");
  Text badRecoveryRangeTail = Tr(" 个恢复分卷，没有写入任何文件 ");
  Text badRecoveryMany = Tr(" 个分割文件太多，分割文件和恢复分卷一共最多 ");
  Text badRecoveryManyTail = Tr(" 个，没有写入任何文件 ");
  Text cannotRebuild = Tr("无法重建分割文件 ");
  Text cannotRebuildLost = Tr("缺少或损坏 ");
  Text cannotRebuildFirst = Tr(" 个分割文件，第一个是 ");
  Text cannotRebuildNeed = Tr("，需要 ");
  Text cannotRebuildHave = Tr(" 个完好的恢复分卷，只有 ");
  Text cannotRebuildTail = Tr(" 个");
  Text rebuiltMismatch = Tr("重建的分割文件校验不符 ");
  Text rebuilt = Tr("已用恢复分卷重建 ");
  Text noRecoveryParts = Tr("找不到可用的恢复分卷 ");
  Text nothingToRepair = Tr("分割文件完好，不需要修复 ");
  Text recoveryUnusable = Tr("恢复分卷不能使用 ");
  Text otherSet = Tr("属于另一组文件");
  Text payloadDamaged = Tr("恢复分卷数据校验不符");
  Text moreUnusableHead = Tr("另有 ");
  Text moreUnusableTail = Tr(" 个恢复分卷不能使用");
  Text crcsDisagree = Tr("恢复分卷记录的 CRC 与整个文件的 CRC 不符");
  Text countRecorded = Tr("恢复分卷记录的分割文件数为 ");
  Text countOfSet = Tr("，这组文件的分割文件数为 ");
  Text memberDisagrees = Tr("记录的大小或 CRC 与分割文件不符: ");
  Text cannotOpen = Tr("无法打开: ");
  Text repairable = Tr("可以用恢复分卷修复: 缺少或损坏 ");
  Text notRepairable = Tr("无法用恢复分卷修复: 缺少或损坏 ");
  Text repairHave = Tr(" 个分割文件，有 ");
  Text repairHaveOnly = Tr(" 个分割文件，只有 ");
  Text repairTail = Tr(" 个完好的恢复分卷");
  Text replayFinished = Tr("已完成上次中断的替换，新文件都已就位 ");
  Text replayUndone = Tr("已撤销上次中断的替换，原来的文件都已放回 ");
  Text recordRefused = Tr("未采用提交记录，文件保留在原处 ");
  Text recordUnreadable = Tr("记录无法读取，或不是本程序写的格式");
  Text recordOtherLock = Tr("记录不是在这里、在这台电脑上写的");
  Text recordForeignName = Tr("记录写的是不属于这组文件的 ");
  Text outputExists = Tr("合并文件已存在，没有覆盖 ");
  Text outputExistsWhy = Tr("这个文件不是这组文件合并的结果");
  Text noOutputFolder = Tr("输出文件夹不存在 ");
  Text alreadyJoined = Tr("合并文件已存在，内容与这组文件合并的结果相同，保留原文件 ");
  Text joinedNameFrom = Tr("合并文件名取自校验文件 ");
  Text ownHiddenName = Tr("与本程序自用的隐藏文件同名");
};

const Messages& Msg() {
  static PerLanguage<Messages> m;
  return m.Get();
}

// What failed, the file, and the reason in brackets.
Text WithReason(const Text& what, const JobOutcome& o, const Text& reason) {
  return what + o.file + " (" + reason + ")";
}

// The head of the line of a failure that names the system's reason.
const Text* SystemFailureHead(JobFailure failure) {
  switch (failure) {
    case JobFailure::kOpen:
      return &Msg().openFailed;
    case JobFailure::kRead:
      return &Msg().readFailed;
    case JobFailure::kSourceChanged:
      return &Msg().sourceChanged;
    case JobFailure::kMakeFolder:
      return &Msg().folderFailed;
    case JobFailure::kWrite:
      return &Msg().writeFailed;
    case JobFailure::kPartBlocked:
      return &Msg().partBlocked;
    case JobFailure::kLock:
      return &Msg().lockFailed;
    case JobFailure::kSave:
      return &Msg().saveFailed;
    case JobFailure::kChecksumUnreadable:
      return &Msg().checksumUnreadable;
    default:
      return nullptr;
  }
}

// "恢复分卷数无效: 6，5 个分割文件可以配 1 到 5 个恢复分卷，没有写入任何文件 /d/a.zip", or
// for a set with too many parts for any, "... 255 个分割文件太多，分割文件和恢复分卷一共最多 255
// 个，...".
// The most recovery parts in each group that `parts` parts take, or 0.
std::int64_t MostRecoveryPerGroup(std::int64_t parts) {
  std::int64_t most = std::min<std::int64_t>(parts, kMostCodeParts - 1);
  while (most > 0 && RecoveryGroupCount(parts, most) == 0) --most;
  return most;
}

Text BadRecoveryLine(const JobOutcome& o) {
  const Messages& m = Msg();
  const std::int64_t most = MostRecoveryPerGroup(o.size);
  const Text head =
      m.badRecovery + std::to_string(o.count) + m.badRecoveryMid + std::to_string(o.size);
  if (most < 1) {
    const std::int64_t mostParts = kMostRecoveryGroups * (kMostCodeParts - 1);
    return TrFill("恢复分卷数无效: {count}，{parts} 个分割文件太多，最多 {most} 个分割文件可以配恢复分卷，没有写入任何文件 {file}",
                  {{"count", Num(static_cast<std::uint64_t>(o.count))},
                   {"parts", Num(static_cast<std::uint64_t>(o.size))},
                   {"most", Num(static_cast<std::uint64_t>(mostParts))},
                   {"file", o.file}});
  }
  return head + m.badRecoveryRange + std::to_string(most) + m.badRecoveryRangeTail + o.file;
}

// The line of a failure that names no system reason.
Text RefusalLine(const JobOutcome& o) {
  const Messages& m = Msg();
  switch (o.failure) {
    case JobFailure::kBadCount:
      return m.badCount + std::to_string(o.count) + m.badCountTail;
    case JobFailure::kTooManyParts:
      return m.tooManyParts + std::to_string(o.count) + m.tooManyPartsMid + std::to_string(o.size) +
             m.tooManyPartsTail;
    case JobFailure::kBadSize:
      return m.badSize + std::to_string(o.count) + m.badSizeTail;
    case JobFailure::kEmptySource:
      return m.emptySource + o.file;
    case JobFailure::kSetBusy:
      return m.setBusy + o.file;
    case JobFailure::kNoFirstPart:
      return m.noFirstPart + o.file;
    case JobFailure::kMissingPart:
      return m.missingPart + o.file;
    case JobFailure::kMismatch:
      return WithReason(m.mismatch, o, o.detail);
    case JobFailure::kSetMismatch:
      return WithReason(m.verifyMismatchSet, o, o.detail);
    case JobFailure::kFileMismatch:
      return WithReason(m.verifyMismatchFile, o, o.detail);
    case JobFailure::kChecksumInvalid:
      return WithReason(m.checksumInvalid, o, o.detail);
    case JobFailure::kChecksumOfOther:
      return WithReason(m.checksumOfOther, o, "filename=" + o.detail);
    case JobFailure::kNoChecksum:
      return m.noChecksum + o.file;
    case JobFailure::kBadJoinedName:
      return WithReason(m.badJoinedName, o, o.detail);
    case JobFailure::kDamagedParts:
      return WithReason(m.verifyMismatchSet, o,
                        std::to_string(o.count) + m.damagedParts + o.detail + m.damagedPartsTail);
    case JobFailure::kManyParts:
      return m.manyParts + std::to_string(o.count) + m.manyPartsMid + std::to_string(o.size) +
             m.manyPartsOver + std::to_string(FileSplitter::kPartLimit) + m.manyPartsTail + o.file;
    case JobFailure::kBadRecoveryCount:
      return BadRecoveryLine(o);
    case JobFailure::kCannotRebuild:
      return WithReason(m.cannotRebuild, o,
                        m.cannotRebuildLost + std::to_string(o.count) + m.cannotRebuildFirst +
                            o.detail + m.cannotRebuildNeed + std::to_string(o.count) +
                            m.cannotRebuildHave + std::to_string(o.size) + m.cannotRebuildTail);
    case JobFailure::kNoRecoveryParts:
      return m.noRecoveryParts + o.file;
    case JobFailure::kRebuiltMismatch:
      return m.rebuiltMismatch + o.file;
    case JobFailure::kOutputExists:
      return WithReason(m.outputExists, o, m.outputExistsWhy);
    case JobFailure::kNoOutputFolder:
      return m.noOutputFolder + o.file;
    default:
      return {};
  }
}

// " (校验文件 a.sfv)" after a name verified by a per-part list.
Text VerifiedByList(const Text& listPath) {
  return Msg().verifyWith + listPath.substr(listPath.rfind('/') + 1) + ")";
}

// " (校验文件 a.crc，CRC32 CBF43926)" after a verified name.
Text VerifiedBy(const FoundChecksum& found) {
  const Text name = found.path.substr(found.path.rfind('/') + 1);
  return Msg().verifyWith + name + Msg().verifyCrc + CrcText(found.sum.crc) + ")";
}

}  // namespace

Text JobOutcomeLine(const JobOutcome& outcome) {
  if (outcome.IsCancelled()) return Msg().cancelled + outcome.file;
  if (outcome.Ok()) return {};
  if (const Text* head = SystemFailureHead(outcome.failure)) {
    return WithReason(*head, outcome, outcome.error.message);
  }
  return RefusalLine(outcome);
}

Text TooLargeLine(std::int64_t minimum) {
  return Msg().tooLargeHead + std::to_string(minimum) + Msg().tooLargeTail;
}

Text PartTooLargeLine() { return Msg().partTooLarge; }

Text JoinVerifiedLine(const Text& name, const FoundChecksum& found) {
  return Msg().verified + name + VerifiedBy(found);
}

Text CheckVerifiedLine(bool set, const Text& what, const FoundChecksum& found) {
  return (set ? Msg().verifiedSet : Msg().verifiedFile) + what + VerifiedBy(found);
}

Text CheckVerifiedByListLine(const Text& what, const Text& listPath) {
  return Msg().verifiedSet + what + VerifiedByList(listPath);
}

Text JoinVerifiedByListLine(const Text& name, const Text& listPath) {
  return Msg().verified + name + VerifiedByList(listPath);
}

Text BrokenPartLine(bool missing, const Text& path) {
  return (missing ? Msg().missingPartNamed : Msg().damagedPart) + path;
}

Text IsFolderReason() { return Msg().isFolder; }

Text ShortWriteReason(std::int64_t got, std::int64_t want) {
  return Msg().shortWrite + std::to_string(got) + " / " + std::to_string(want) + Msg().bytes;
}

Text SizeChangedReason(std::int64_t from, std::int64_t to) {
  return Msg().sizeFrom + std::to_string(from) + Msg().sizeTo + std::to_string(to) + Msg().bytes;
}


Text MismatchReason(const FoundChecksum& found, std::int64_t size, std::uint32_t crc) {
  const Messages& m = Msg();
  if (size != found.sum.size) {
    return m.mismatchSize + std::to_string(size) + m.bytes + m.mismatchRecorded + found.path +
           m.mismatchRecordedTail + std::to_string(found.sum.size) + m.bytes;
  }
  if (crc != found.sum.crc) {
    return m.mismatchCrc + CrcText(crc) + m.mismatchRecorded + found.path + m.mismatchRecordedTail +
           CrcText(found.sum.crc);
  }
  return {};
}

Text JoinedNameReason(const Text& name, const Text& why) {
  return "filename=" + name + Msg().comma + why;
}

Text SetsOwnNameReason() { return Msg().setsOwnName; }

Text RebuiltLine(const Text& path) { return Msg().rebuilt + path; }

Text RecoveryUnusableLine(const Text& path, const Text& why) {
  return Msg().recoveryUnusable + path + " (" + why + ")";
}

Text RepairOutlookLine(std::int64_t lost, std::int64_t sound) {
  const Messages& m = Msg();
  const bool can = lost <= sound;
  return (can ? m.repairable : m.notRepairable) + std::to_string(lost) +
         (can ? m.repairHave : m.repairHaveOnly) + std::to_string(sound) + m.repairTail;
}

Text GroupOutlookLine(std::int64_t group, std::int64_t groups, std::int64_t lost,
                      std::int64_t sound) {
  return TrFill("无法用恢复分卷修复: 第 {group} 组 (共 {groups} 组) 缺少或损坏的分割文件 {lost} 个，完好的恢复分卷只有 {sound} 个",
      {{"group", Num(static_cast<std::uint64_t>(group))},
       {"groups", Num(static_cast<std::uint64_t>(groups))},
       {"lost", Num(static_cast<std::uint64_t>(lost))},
       {"sound", Num(static_cast<std::uint64_t>(sound))}});
}

Text NothingToRepairLine(const Text& what) { return Msg().nothingToRepair + what; }

Text OtherSetReason() { return Msg().otherSet; }
Text PayloadDamagedReason() { return Msg().payloadDamaged; }
Text WrongRowsReason() { return Tr("恢复分卷的数据与重建出的分割文件不符"); }

Text RecoveryCoverLine(std::int64_t parts, std::int64_t groups, std::int64_t perGroup) {
  const auto n = static_cast<std::uint64_t>(perGroup);
  if (groups <= 1) {
    return TrCount("恢复分卷可以重建这组文件中任意 {count} 个丢失或损坏的分割文件", n,
                   {{"count", Num(n)}});
  }
  const auto largest = static_cast<std::uint64_t>((parts + groups - 1) / groups);
  return TrCount("{parts} 个分割文件交错分为 {groups} 组，每组最多 {size} 个；{total} 个恢复分卷可以重建每组中任意 {count} 个丢失或损坏的分割文件，也就是任意相连的 {run} 个",
      n,
      {{"parts", Num(static_cast<std::uint64_t>(parts))},
       {"groups", Num(static_cast<std::uint64_t>(groups))},
       {"size", Num(largest)},
       {"total", Num(n * static_cast<std::uint64_t>(groups))},
       {"count", Num(n)},
       {"run", Num(n * static_cast<std::uint64_t>(groups))}});
}

Text ReplayFinishedLine(const Text& recordPath) { return Msg().replayFinished + recordPath; }

Text ReplayUndoneLine(const Text& recordPath) { return Msg().replayUndone + recordPath; }

Text RecordRefusedLine(const Text& recordPath, RecordRefusal why, const Text& name) {
  const Messages& m = Msg();
  Text reason;
  switch (why) {
    case RecordRefusal::kNone:
    case RecordRefusal::kUnreadable:
      reason = m.recordUnreadable;
      break;
    case RecordRefusal::kOtherLock:
      reason = m.recordOtherLock;
      break;
    case RecordRefusal::kForeignName:
      reason = m.recordForeignName + name;
      break;
  }
  return m.recordRefused + recordPath + " (" + reason + ")";
}

Text MoreUnusableRecoveryLine(std::int64_t count) {
  return Msg().moreUnusableHead + std::to_string(count) + Msg().moreUnusableTail;
}

Text CrcsDisagreeReason() { return Msg().crcsDisagree; }

Text MemberCountReason(std::int64_t recorded, std::int64_t count) {
  return Msg().countRecorded + std::to_string(recorded) + Msg().countOfSet + std::to_string(count);
}

Text MemberDisagreesReason(const Text& memberName) { return Msg().memberDisagrees + memberName; }

Text CannotOpenReason(const Text& systemReason) { return Msg().cannotOpen + systemReason; }
Text AlreadyJoinedLine(const Text& path) { return Msg().alreadyJoined + path; }

Text JoinedNameFromLine(const Text& checksumPath, const Text& name) {
  return Msg().joinedNameFrom + checksumPath + ": " + name;
}

Text OwnHiddenNameReason() { return Msg().ownHiddenName; }

}  // namespace qihe
