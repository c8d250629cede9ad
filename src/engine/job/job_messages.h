#pragma once
// The texts a job writes into its log (program texts, GBK), made in one place.
// A failed or cancelled job leaves one line made from its outcome; a job also
// writes lines that say what it did (part names, a raised count, a check
// passed), made here too.
//
//   JobOutcomeLine(JobOutcome::Failure(JobFailure::kOpen, "/d/a.zip", e))
//     == "无法打开文件 /d/a.zip (文件或文件夹不存在)"  (in GBK)

#include <cstdint>

#include "engine/commit/commit_journal.h"
#include "engine/base/job_outcome.h"
#include "engine/job/set_checksum.h"
#include "platform/types.h"

namespace qihe {

// The reason of a system error in the program's language: our own words
// for the common ones (not found, permission denied, disk full, read-only,
// a folder, a link, too many open files, a name too long, ...), else the
// reason the error carries (the system's words, or the engine's).
//   SystemReason({FileErrorCode::kAccessDenied, "Permission denied"}) == "没有权限"
Text SystemReason(const FileError& error);

// The newest log line a failed or cancelled job leaves; "" for a success and
// for a failure that leaves none (kNotASet).
//   JobOutcomeLine(JobOutcome::Cancel("/d/a.zip")) == "操作已取消 /d/a.zip"
Text JobOutcomeLine(const JobOutcome& outcome);

// The closing line of a done split, below the names of the files it wrote:
// "已写入 5 个文件，都在文件夹 /r/files/a".
Text SplitWrittenLine(std::int64_t count, const Text& folder);
// The closing line of a done merge that rebuilt `count` members from the
// set's recovery parts: the members on disk are still lost or damaged (each
// face says what mends them). "合并时用恢复分卷重建了 1 个分割文件；磁盘上的分割文件
// 仍然缺少或损坏"
Text MergedRebuiltLine(std::int64_t count);
// "文件太大，最少分割 3 个文件": a split by count raised to `minimum` parts.
Text TooLargeLine(std::int64_t minimum);
// "每个分割文件最大 200MB ": a split by size lowered to the size limit.
Text PartTooLargeLine();
// "合并后的文件已通过校验 a.zip (校验文件 a.crc，CRC32 CBF43926)"
Text JoinVerifiedLine(const Text& name, const FoundChecksum& found);
// "分割文件已通过校验 /d/a.zip (...)" for a set, "文件已通过校验 /d/a.zip (...)" for a file.
Text CheckVerifiedLine(bool set, const Text& what, const FoundChecksum& found);
// "分割文件已通过校验 /d/a.zip (校验文件 a.sfv)": a set checked by its per-part list alone.
Text CheckVerifiedByListLine(const Text& what, const Text& listPath);
// "合并后的文件已通过校验 a.zip (校验文件 a.sfv)": a merge checked by its per-part list alone.
Text JoinVerifiedByListLine(const Text& name, const Text& listPath);
// One line a broken member of a set: "分割文件已损坏 /d/a/a_part2.zip", or
// with `missing` "缺少分割文件 /d/a/a_part4.zip".
Text BrokenPartLine(bool missing, const Text& path);

// "已用恢复分卷重建 /d/a/a_part2.zip": a member rebuilt from the set's recovery parts.
Text RebuiltLine(const Text& path);
// "恢复分卷不能使用 /d/a/a.zip.rec1 (恢复分卷头校验不符)": a recovery part set aside.
Text RecoveryUnusableLine(const Text& path, const Text& why);
// What a check found of a set's recovery: "可以用恢复分卷修复: 缺少或损坏 1 个分割文件，
// 有 2 个完好的恢复分卷" when lost <= sound, else "无法用恢复分卷修复: ... 只有 ...".
Text RepairOutlookLine(std::int64_t lost, std::int64_t sound);
// The same for a grouped set whose group `group` (from 1) of `groups` lost
// more members than it has sound recovery parts: "无法用恢复分卷修复: 第 2 组
// (共 3 组) 缺少或损坏的分割文件 3 个，完好的恢复分卷只有 2 个".
Text GroupOutlookLine(std::int64_t group, std::int64_t groups, std::int64_t lost,
                      std::int64_t sound);
// "分割文件完好，不需要修复 /d/a/a.zip": a repair that found nothing lost.
Text NothingToRepairLine(const Text& what);

// Reasons the engine gives itself, in a FileError's message or an outcome's detail.
Text IsFolderReason();                                       // "这里是一个文件夹"
Text ShortWriteReason(std::int64_t got, std::int64_t want);  // "只写入了 3 / 4 字节"
Text SizeChangedReason(std::int64_t from, std::int64_t to);  // "大小从 4 字节变为 5 字节"
// Why joined bytes of `size` and `crc` are not what `found` records, or ""
// when they are: "大小为 3 字节，校验文件 /d/a.crc 记录的是 4 字节".
Text MismatchReason(const FoundChecksum& found, std::int64_t size, std::uint32_t crc);
// Why a checksum file's `name` can't be the joined file's: "filename=../a.zip，名字含有路径".
Text JoinedNameReason(const Text& name, const Text& why);
Text SetsOwnNameReason();     // "与这组文件中的一个同名"
Text OtherSetReason();        // "属于另一组文件": a recovery part of another set
Text PayloadDamagedReason();  // "恢复分卷数据校验不符"
// "恢复分卷的数据与重建出的分割文件不符": a recovery part whose CRCs hold but
// whose rows, made again from the rebuilt members' group, differ.
Text WrongRowsReason();
// What the recovery parts of a split of `parts` parts in `groups` groups,
// `perGroup` in each, can rebuild: "恢复分卷可以重建这组文件中任意 2 个丢失或
// 损坏的分割文件" in one group; "600 个分割文件交错分为 3 组，每组最多 200 个；
// 3 个恢复分卷可以重建每组中任意 1 个丢失或损坏的分割文件，也就是任意相连的 3 个".
Text RecoveryCoverLine(std::int64_t parts, std::int64_t groups, std::int64_t perGroup);

// What a job found of a commit an earlier job was cut short in (the set's
// intent record at `recordPath`):
// "已完成上次中断的替换，新文件都已就位 /d/a/.a.zip.qihe-commit"
Text ReplayFinishedLine(const Text& recordPath);
// "已撤销上次中断的替换，原来的文件都已放回 /d/a/.a.zip.qihe-commit"
Text ReplayUndoneLine(const Text& recordPath);
// A record not followed, and kept: "未采用提交记录，文件保留在原处
// /d/a/.a.zip.qihe-commit (记录写的是不属于这组文件的 notes.txt)". `name` is
// the name of kForeignName.
Text RecordRefusedLine(const Text& recordPath, RecordRefusal why, const Text& name);
// "另有 9990 个恢复分卷不能使用": the recovery parts set aside beyond those named.
Text MoreUnusableRecoveryLine(std::int64_t count);
// Why a recovery part's header disagrees with its set. "恢复分卷记录的 CRC 与整个文件的
// CRC 不符": the members' CRCs it records don't combine into its whole file's CRC.
Text CrcsDisagreeReason();
// "恢复分卷记录的分割文件数为 2，这组文件的分割文件数为 3"
Text MemberCountReason(std::int64_t recorded, std::int64_t count);
// "记录的大小或 CRC 与分割文件不符: a_part2.zip"
Text MemberDisagreesReason(const Text& memberName);
// "无法打开: " and the reason: a recovery part that can't be opened.
Text CannotOpenReason(const FileError& error);
// "合并文件已存在，内容与这组文件合并的结果相同，保留原文件 /d/a.zip": a merge
// that found its result already in place and left it.
Text AlreadyJoinedLine(const Text& path);
// "合并文件名取自校验文件 /d/备份.crc: 备份.zip": a joined name other than the
// volumes' own stem, taken from their checksum file.
Text JoinedNameFromLine(const Text& checksumPath, const Text& name);
// "找到改名保存的分割文件 a_part2.zip: /d/a/a_part2 (1).zip": a member a
// browser or chat program saved under another name, which the set's
// per-part list confirms.
Text RenamedMemberLine(const Text& memberName, const Text& foundPath);
Text OwnHiddenNameReason();  // "与本程序自用的隐藏文件同名"

}  // namespace qihe
