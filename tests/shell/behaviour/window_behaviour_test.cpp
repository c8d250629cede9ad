// The window's behaviour driven through a recording face: what drops,
// presses, jobs, cancel and the close question do, without a toolkit.
#include "shell/window_behaviour.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_bytes.h"
#include "common/scoped_language.h"
#include "common/settings_splitter.h"
#include "engine/job/file_splitter.h"
#include "engine/job/job_messages.h"
#include "engine/job/join_page.h"
#include "platform/codepage.h"
#include "shell/choices.h"
#include "shell/globals.h"
#include "shell/texts.h"

namespace qihe {
namespace {

namespace fs = std::filesystem;

// Records what the behaviour shows; posted functions wait until Drain.
class FakeView : public WindowView {
 public:
  void ShowStatus(const Text& text) override { status = text; }
  void ShowLog(const Text& text) override { log = text; }
  void EnableButton(int kind, bool enabled) override { buttons[kind] = enabled; }
  void EnableModeInputs(bool count) override { byCount = count; }
  void ShowProgress(bool visible, int) override { progress = visible; }
  void SetTimer(int periodMs) override { timer = periodMs; }
  Text CountText() const override { return countText; }
  Text SizeText() const override { return sizeText; }
  int UnitIndex() const override { return unit; }
  void AskClose() override { ++asked; }
  void CloseNow() override { closed = true; }
  bool VolumesChosen() const override { return volumes; }
  std::int32_t RecoveryChosen() const override { return recovery; }
  void EnableRecoveryCount(bool enabled) override { recoveryEnabled = enabled; }
  void AskManyParts(const Text& text) override {
    ++manyAsked;
    question = text;
  }
  void AskReplace(const Text& text) override {
    ++replaceAsked;
    question = text;
  }
  void ShowStatusTip(const Text& text) override { tip = text; }
  void OpenAddress(const Text& address) override { opened.push_back(address); }
  void ChooseFile(const Text&) override { ++fileAsked; }
  void ChooseFolder(const Text&) override { ++folderAsked; }
  Choices ReadChoices() const override { return choices; }
  void ShowChoices(const Choices& shown) override { choices = shown; }
  bool PageChosen() const override { return page; }
  void OfferPage(bool usable, const Text& text) override {
    pageUsable = usable;
    pageTip = text;
  }
  void Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    posted_.notify_all();
  }
  // Runs what was posted, waiting up to a second for something to come.
  void Drain() {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(mutex_);
      posted_.wait_for(lock, std::chrono::seconds(1), [&] { return !queue_.empty(); });
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
  }

  Text status, log, countText = "2", sizeText = "10", question, tip;
  std::vector<Text> opened;
  int fileAsked = 0, folderAsked = 0;
  Choices choices;
  int unit = 2;
  bool buttons[2] = {true, true};
  bool byCount = true, progress = false, closed = false, volumes = false;
  int timer = 0, asked = 0, manyAsked = 0, replaceAsked = 0;
  std::int32_t recovery = 0;
  bool recoveryEnabled = false;
  bool page = false, pageUsable = false;
  Text pageTip;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// The lines of a log, newest first, without their "\r\n".
std::vector<Text> LinesOf(const Text& log) {
  std::vector<Text> lines;
  for (std::size_t from = 0, at; from < log.size(); from = at + 2) {
    at = log.find("\r\n", from);
    if (at == Text::npos) at = log.size();
    lines.push_back(log.substr(from, at - from));
  }
  return lines;
}

// Holds splits at a gate until opened or cancelled, as a long job would run.
class HeldSplitter : public FileSplitter {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
  };
  HeldSplitter(Text root, std::shared_ptr<Gate> gate)
      : FileSplitter(std::move(root)), gate_(std::move(gate)) {}
  std::unique_ptr<FileSplitter> Clone() const override {
    return std::make_unique<HeldSplitter>(PartsRoot(), gate_);
  }
  JobOutcome SplitByCount(const Text& path, std::int32_t count, Text& log,
                          const JobProgress& progress, const CancelFlag* cancel) override {
    std::unique_lock lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    while (!gate_->open) {
      if (cancel && cancel->Cancelled()) {
        log = Gbk("操作已取消，没有写入任何文件") + "\r\n" + log;
        return JobOutcome::Cancel(path);
      }
      gate_->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    lock.unlock();
    return FileSplitter::SplitByCount(path, count, log, progress, cancel);
  }

 private:
  std::shared_ptr<Gate> gate_;
};

class WindowBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qihe-behaviour-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    splitter = std::make_unique<FileSplitter>(Path("files"));
    behaviour_.OnCreated();
  }
  void TearDown() override {
    behaviour_.Shutdown();
    splitter.reset();
    job_log.Clear();
    fs::remove_all(dir_);
  }
  // A program text naming `name` in the scratch folder, folders joined by '/'.
  Text Path(const std::string& name) const {
    const std::u8string utf8 = (dir_ / Native(name)).generic_u8string();
    return FromNative(std::string(utf8.begin(), utf8.end()));
  }
  // A file system name from UTF-8 (on Windows the narrow names are not UTF-8).
  static fs::path Native(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
  }
  Text MakeFile(const std::string& name, std::size_t size) const {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i % 251);
    std::ofstream(dir_ / Native(name), std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(size));
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    return testing::ReadBytes(dir_ / name);
  }
  void WaitEnded(int kind) {
    for (int i = 0; i < 600 && behaviour_.JobRunning(kind); ++i) view_.Drain();
    ASSERT_FALSE(behaviour_.JobRunning(kind));
  }

  fs::path dir_;
  FakeView view_;
  WindowBehaviour behaviour_{view_};
};

TEST_F(WindowBehaviourTest, PressesBeforeADropOnlyShowTheirHints) {
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.status, Gbk(" 请拖拽待处理文件至此窗口"));
  behaviour_.OnMergePressed();
  EXPECT_EQ(view_.status, Gbk(" 请拖拽待处理文件(任意一个部分即可) 至此窗口"));
  EXPECT_FALSE(behaviour_.AnyJobRunning());
}

TEST_F(WindowBehaviourTest, DropsTakeTheFirstRegularFile) {
  const Text file = MakeFile("备份 1.zip", 3);
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::vector<Text> paths;
    Text taken;  // "": nothing taken, drop_path keeps what it had
  } cases[] = {
      {{file}, file},
      {{Path("folder")}, ""},
      {{Path("gone.zip")}, ""},
      {{Text(), Path("folder"), file}, file},
      {{}, ""},
  };
  for (const Case& c : cases) {
    drop_path = "before";
    behaviour_.OnDropped(c.paths);
    if (c.taken.empty()) {
      EXPECT_EQ(drop_path, "before");
      EXPECT_EQ(view_.status, Gbk(" 拖拽进来的不是文件，请拖拽一个本地文件至此窗口"));
    } else {
      EXPECT_EQ(drop_path, c.taken);
      EXPECT_EQ(view_.status, c.taken);
    }
  }
}

TEST_F(WindowBehaviourTest, SplitsBySizeAndMergesBack) {
  const Text source = MakeFile("backup.zip", 25);
  behaviour_.OnDropped({source});
  behaviour_.OnSizeMode();
  EXPECT_FALSE(view_.byCount);
  EXPECT_EQ(view_.status, "");
  view_.unit = 0;  // bytes
  behaviour_.OnSplitPressed();
  EXPECT_TRUE(view_.progress);
  WaitEnded(kSplitJob);
  // The parts root is no "files" beside the program: the lines name it.
  EXPECT_EQ(view_.status, Gbk(" 文件分割 处理完成=>分割好的文件已为您保存到 ") + Path("files/backup"));
  const Text log =
      Gbk("文件分割 处理完成\r\n") + SplitWrittenLine(5, Path("files/backup")) +
      "\r\nbackup.sfv\r\nbackup.crc\r\nbackup_part3.zip\r\nbackup_part2.zip\r\n"
      "backup_part1.zip\r\n" + Gbk("文件分割 开始");
  EXPECT_EQ(view_.log, log);
  EXPECT_EQ(job_log.Get(), log);
  EXPECT_TRUE(view_.buttons[kSplitJob]);
  EXPECT_EQ(view_.timer, 0);
  EXPECT_FALSE(view_.progress);
  EXPECT_EQ(fs::file_size(dir_ / "files/backup/backup_part3.zip"), 5u);

  behaviour_.OnDropped({Path("files/backup/backup_part2.zip")});
  behaviour_.OnMergePressed();
  WaitEnded(kMergeJob);
  EXPECT_EQ(view_.status, Gbk(" 文件合并 处理完成=>合并好的文件是 ") + Path("files/backup/backup.zip"));
  EXPECT_EQ(Read("files/backup/backup.zip"), Read("backup.zip"));
}

// After a job the status line names its place: a click on it opens that
// folder, and its tooltip holds the whole line and says so. Lines that name
// no place open nothing.
TEST_F(WindowBehaviourTest, AClickOnTheStatusOpensTheFolderItNames) {
  behaviour_.OnStatusClicked();
  behaviour_.OnDropped({MakeFile("备份.zip", 25)});
  behaviour_.OnStatusClicked();
  EXPECT_TRUE(view_.opened.empty());
  EXPECT_EQ(view_.tip, Path("备份.zip"));

  behaviour_.OnSplitPressed();
  WaitEnded(kSplitJob);
  const Text folder = Path("files/备份");
  EXPECT_EQ(behaviour_.StatusPlace(), folder);
  EXPECT_EQ(view_.tip, view_.status.substr(1) + "\n" + Gbk("单击这里打开文件夹 ") + folder);
  behaviour_.OnStatusClicked();
  EXPECT_EQ(view_.opened, std::vector<Text>{FolderAddress(folder)});
  EXPECT_EQ(FolderOfAddress(view_.opened.back()), folder);

  behaviour_.OnDropped({folder + Gbk("/备份_part1.zip")});
  behaviour_.OnMergePressed();
  WaitEnded(kMergeJob);
  behaviour_.OnStatusClicked();
  EXPECT_EQ(view_.opened.size(), 2u);
  EXPECT_EQ(FolderOfAddress(view_.opened.back()), folder);

  view_.recovery = -1;
  behaviour_.OnSplitPressed();  // a refusal names no place
  EXPECT_EQ(behaviour_.StatusPlace(), "");
  EXPECT_EQ(view_.tip, Gbk("恢复分卷数无效"));
  behaviour_.OnStatusClicked();
  EXPECT_EQ(view_.opened.size(), 2u);
}

TEST(FolderAddressTest, AFolderRoundTripsAndNothingElseIsAFolder) {
  struct Case {
    const char* address;
    const char* folder;  // "": no folder
  } cases[] = {
      {"file:///home/ann/files", "/home/ann/files"},
      {"file:///C:/Users/ann", "C:/Users/ann"},
      {"file://host/share", ""},
      {"https://example.com/", ""},
      {"/home/ann", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOfAddress(c.address), c.folder) << c.address;
    if (*c.folder) {
      EXPECT_EQ(FolderAddress(c.folder), c.address);
    }
  }
}

TEST_F(WindowBehaviourTest, AFailedMergeSaysWhy) {
  behaviour_.OnDropped({MakeFile("plain.zip", 5)});
  behaviour_.OnMergePressed();
  WaitEnded(kMergeJob);
  const Text head = Gbk("文件合并 处理失败=>plain.zip 不是分割出的部分文件(文件名中没有_part)");
  EXPECT_EQ(view_.status, " " + head);
  EXPECT_EQ(view_.log, head + "\r\n" + Gbk("文件合并 开始"));
}

// Above a thousand parts a press asks, with the count and the part size, and
// starts nothing: no job, no log, no status, no file. No leaves it so; a
// second press asks again; yes splits what that press read (once here: every
// file costs under Wine). Splits of a thousand parts or fewer start at once.
TEST_F(WindowBehaviourTest, AboveAThousandPartsAPressAsksAndOnlyYesSplits) {
  struct Case {
    std::string name;
    std::size_t bytes;
    bool byCount;
    const char* text;
    int unit;
    std::size_t parts;
    const char* questionUtf8;  // nullptr: no question
    bool yes;                  // the second question is answered yes
  } cases[] = {
      {"bytes.bin", 1001, false, "1", 0, 1001,
       "这次分割将生成 1001 个分割文件，每个 1 字节。\n"
       "文件这么多，写入和传送都会很慢。仍然要分割吗？",
       true},
      {"count.bin", 3000, true, "1001", 0, 1001,
       "这次分割将生成 1001 个分割文件，每个 2 字节。\n"
       "文件这么多，写入和传送都会很慢。仍然要分割吗？",
       false},
      {"kilo.bin", 1100 * 1024, false, "1", 1, 1100,
       "这次分割将生成 1100 个分割文件，每个 1 KB。\n"
       "文件这么多，写入和传送都会很慢。仍然要分割吗？",
       false},
      {"mega.bin", 2 * 1048576, false, "0.001", 2, 0, nullptr, false},  // 0 MB: refused
      {"edge.bin", 1000, true, "1000", 0, 1000, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = c.name.substr(0, c.name.find('.'));
    const fs::path folder = dir_ / "files" / base;
    behaviour_.OnDropped({MakeFile(c.name, c.bytes)});
    c.byCount ? behaviour_.OnCountMode() : behaviour_.OnSizeMode();
    (c.byCount ? view_.countText : view_.sizeText) = c.text;
    view_.unit = c.unit;
    view_.log = "earlier log";
    view_.manyAsked = 0;
    if (c.questionUtf8) {
      const Text shown = view_.status;
      behaviour_.OnSplitPressed();
      behaviour_.OnSplitPressed();  // asked already: nothing more
      EXPECT_EQ(view_.manyAsked, 1);
      EXPECT_EQ(view_.question, Gbk(c.questionUtf8));
      behaviour_.OnManyPartsAnswer(false);
      EXPECT_FALSE(behaviour_.AnyJobRunning());
      EXPECT_EQ(view_.status, shown);
      EXPECT_EQ(view_.log, "earlier log");
      EXPECT_FALSE(fs::exists(folder));
      behaviour_.OnSplitPressed();
      EXPECT_EQ(view_.manyAsked, 2);
      // What the press read is split, whatever the boxes show by the answer.
      (c.byCount ? view_.countText : view_.sizeText) = "2";
      behaviour_.OnManyPartsAnswer(c.yes);
      if (!c.yes) {
        EXPECT_FALSE(behaviour_.AnyJobRunning());
        EXPECT_FALSE(fs::exists(folder));
        continue;
      }
    } else {
      behaviour_.OnSplitPressed();
      EXPECT_EQ(view_.manyAsked, 0);
    }
    ASSERT_TRUE(behaviour_.JobRunning(kSplitJob));
    WaitEnded(kSplitJob);
    if (c.parts == 0) {  // a split the engine refuses for its own reason: no question
      EXPECT_EQ(view_.status.rfind(Gbk(" 文件分割 处理失败=>分割大小无效: 0"), 0), 0u);
      continue;
    }
    EXPECT_EQ(view_.status,
              Gbk(" 文件分割 处理完成=>分割好的文件已为您保存到 ") + Path("files/" + base));
    const fs::path last = folder / (base + "_part" + std::to_string(c.parts) + ".bin");
    EXPECT_TRUE(fs::exists(last)) << last;
    EXPECT_FALSE(fs::exists(folder / (base + "_part" + std::to_string(c.parts + 1) + ".bin")));
  }
  behaviour_.OnManyPartsAnswer(true);  // an answer to no question starts nothing
  EXPECT_FALSE(behaviour_.AnyJobRunning());
}

// A merge that finds a file of the user's at its joined name writes nothing
// and asks; yes merges again, replacing it; no leaves it and says so.
TEST_F(WindowBehaviourTest, AMergeAsksBeforeItReplacesAFile) {
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  behaviour_.OnDropped({MakeFile("doc.bin", 30)});
  const std::string content = read(dir_ / "doc.bin");
  behaviour_.OnCountMode();
  view_.countText = "3";
  behaviour_.OnSplitPressed();
  WaitEnded(kSplitJob);
  const fs::path joined = dir_ / "files" / "doc" / "doc.bin";
  const Text output = Path("files/doc/doc.bin");
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    std::ofstream(joined, std::ios::binary) << "the user's own";
    view_.replaceAsked = 0;
    behaviour_.OnDropped({Path("files/doc/doc_part2.bin")});
    behaviour_.OnMergePressed();
    WaitEnded(kMergeJob);
    for (int i = 0; i < 100 && view_.replaceAsked == 0; ++i) view_.Drain();
    ASSERT_EQ(view_.replaceAsked, 1);
    EXPECT_EQ(view_.question, Gbk("合并文件已存在: ") + output +
                                  Gbk("\n它不是这组文件合并的结果。要用合并的结果替换它吗？"));
    EXPECT_EQ(read(joined), "the user's own");
    behaviour_.OnMergePressed();  // asked already: starts nothing
    EXPECT_FALSE(behaviour_.JobRunning(kMergeJob));
    behaviour_.OnReplaceAnswer(yes);
    if (!yes) {
      const Text declined =
          Gbk("文件合并 没有替换已有的文件 ") + output + Gbk("，没有写入任何文件");
      EXPECT_FALSE(behaviour_.AnyJobRunning());
      EXPECT_EQ(read(joined), "the user's own");
      EXPECT_EQ(view_.status, " " + declined);
      EXPECT_EQ(view_.log.substr(0, view_.log.find("\r\n")), declined);
      continue;
    }
    ASSERT_TRUE(behaviour_.JobRunning(kMergeJob));
    WaitEnded(kMergeJob);
    EXPECT_EQ(view_.status, Gbk(" 文件合并 处理完成=>合并好的文件是 ") + output);
    EXPECT_EQ(read(joined), content);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "files" / "doc"), fs::directory_iterator()),
            6)
      << "three parts, .crc, .sfv and the joined file: no temporary left";
  behaviour_.OnReplaceAnswer(true);  // an answer to no question starts nothing
  EXPECT_FALSE(behaviour_.AnyJobRunning());
}

// In English every status line, log line and question is English; the
// engine's reasons and the part names come in the same lines as in Chinese.
TEST_F(WindowBehaviourTest, SaysEverythingInEnglishInEnglish) {
  testing::ScopedLanguage english(Language::kEnglish);
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.status, " Please drag the file to split onto this window");
  behaviour_.OnMergePressed();
  EXPECT_EQ(view_.status, " Please drag a file to merge (any one of its parts) onto this window");
  behaviour_.OnDropped({Path("folder")});
  EXPECT_EQ(view_.status, " That was not a file: please drag a local file onto this window");

  behaviour_.OnDropped({MakeFile("backup.zip", 25)});
  behaviour_.OnCountMode();
  view_.countText = "3";
  behaviour_.OnSplitPressed();
  WaitEnded(kSplitJob);
  const Text done = "Split done: the parts are saved in " + Path("files/backup");
  EXPECT_EQ(view_.status, " " + done);
  EXPECT_EQ(view_.log,
            "Split done\r\nWrote 5 files, all in the folder " + Path("files/backup") +
                "\r\nbackup.sfv\r\nbackup.crc\r\nbackup_part3.zip\r\nbackup_part2.zip\r\n"
                "backup_part1.zip\r\nSplit started");
  EXPECT_EQ(view_.tip, done + "\nClick here to open the folder " + Path("files/backup"));
  behaviour_.OnDropped({Path("files/backup/backup_part1.zip")});
  behaviour_.OnMergePressed();
  WaitEnded(kMergeJob);
  EXPECT_EQ(view_.status, " Merge done: the joined file is " + Path("files/backup/backup.zip"));
  EXPECT_EQ(view_.log.substr(0, view_.log.find("\r\n")), "Merge done");

  behaviour_.OnDropped({MakeFile("plain.zip", 5)});
  behaviour_.OnMergePressed();
  WaitEnded(kMergeJob);
  EXPECT_EQ(view_.status,
            " Merge failed: plain.zip is not a part of a split set (its name has no _part)");

  behaviour_.OnDropped({MakeFile("one.bin", 1001)});
  view_.countText = "1001";
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.question,
            "This split makes 1001 parts of 1 byte each.\n"
            "So many files are slow to write and to send. Split anyway?");
  behaviour_.OnManyPartsAnswer(false);

  behaviour_.OnDropped({MakeFile("many.bin", 3000)});
  view_.countText = "1001";
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.question,
            "This split makes 1001 parts of 2 bytes each.\n"
            "So many files are slow to write and to send. Split anyway?");
  behaviour_.OnManyPartsAnswer(false);
  view_.recovery = -1;
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.status, " Invalid number of recovery parts");
}

using testing::SettingsSplitter;

TEST_F(WindowBehaviourTest, TheVolumesBoxAsShownAtThePressReachesTheSplit) {
  auto seen = std::make_shared<SettingsSplitter::Seen>();
  splitter = std::make_unique<SettingsSplitter>(Path("files"), seen);
  behaviour_.OnDropped({MakeFile("vol.bin", 10)});
  for (const bool ticked : {true, false, true}) {
    view_.volumes = ticked;
    behaviour_.OnSplitPressed();
    view_.volumes = !ticked;  // a change during the job reaches the next one only
    WaitEnded(kSplitJob);
  }
  EXPECT_EQ(seen->volumes, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(splitter->WritesVolumes()) << "the window's splitter keeps its own setting";
}

// The recovery box's count box follows the box. A split takes the count as
// shown at the press (0 with the box off); a count that is no whole number
// from 1 starts nothing, asks nothing and says so.
TEST_F(WindowBehaviourTest, TheRecoveryBoxAsShownAtThePressReachesTheSplit) {
  for (const bool ticked : {true, false}) {
    behaviour_.OnRecoveryToggled(ticked);
    EXPECT_EQ(view_.recoveryEnabled, ticked);
  }

  auto seen = std::make_shared<SettingsSplitter::Seen>();
  splitter = std::make_unique<SettingsSplitter>(Path("files"), seen);
  behaviour_.OnDropped({MakeFile("rec.bin", 10)});
  struct Case {
    std::int32_t chosen;  // what the face reads from fxk_2 and bjk_rec
    bool starts;
  } cases[] = {{0, true}, {2, true}, {-1, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    view_.recovery = c.chosen;
    view_.status.clear();
    behaviour_.OnSplitPressed();
    EXPECT_EQ(behaviour_.JobRunning(kSplitJob), c.starts);
    view_.recovery = 7;  // a change during the job reaches the next one only
    if (!c.starts) {
      EXPECT_EQ(view_.status, Gbk(" 恢复分卷数无效"));
      continue;
    }
    WaitEnded(kSplitJob);
    EXPECT_EQ(view_.status, Gbk(" 文件分割 处理完成=>分割好的文件已为您保存到 ") + Path("files/rec"));
  }
  EXPECT_EQ(seen->recovery, (std::vector<std::int32_t>{0, 2, 1}));
  EXPECT_EQ(splitter->RecoveryCount(), 0) << "the window's splitter keeps its own setting";

  // Refused before the many-parts question too.
  split_mode = kSplitBySize;
  view_.sizeText = "1";
  view_.unit = 0;
  behaviour_.OnDropped({MakeFile("many.bin", 1500)});
  view_.recovery = -1;
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.manyAsked, 0);
  EXPECT_FALSE(behaviour_.AnyJobRunning());
  EXPECT_EQ(view_.status, Gbk(" 恢复分卷数无效"));
  EXPECT_FALSE(fs::exists(dir_ / "files/many"));
}

// A split the engine refuses whatever its count is refused at once, for its
// own reason, and never asked about: 2 MB by 1 KB is 2048 parts, too many to
// take recovery parts. The reason is said once in the log (the engine's
// line) and once in the status bar.
TEST_F(WindowBehaviourTest, ARefusalComesBeforeTheManyPartsQuestion) {
  // 17408 parts: more than any grouping of recovery parts takes.
  behaviour_.OnDropped({MakeFile("two.bin", 17 * 1048576)});
  behaviour_.OnSizeMode();
  view_.sizeText = "1";
  view_.unit = 1;  // KB
  view_.recovery = 1;
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.manyAsked, 0);
  ASSERT_TRUE(behaviour_.JobRunning(kSplitJob));
  WaitEnded(kSplitJob);
  const std::vector<Text> lines = [&] {
    std::vector<Text> found;
    for (std::size_t from = 0, at; from <= view_.log.size(); from = at + 2) {
      at = view_.log.find("\r\n", from);
      if (at == Text::npos) at = view_.log.size();
      found.push_back(view_.log.substr(from, at - from));
    }
    return found;
  }();
  ASSERT_EQ(lines.size(), 3u) << view_.log;
  EXPECT_EQ(lines[0], Gbk("文件分割 处理失败"));
  EXPECT_EQ(view_.status, Gbk(" 文件分割 处理失败=>") + lines[1]);
  EXPECT_NE(lines[1].find("17408"), Text::npos) << lines[1];
  EXPECT_FALSE(fs::exists(dir_ / "files/two"));

  view_.recovery = 0;  // without recovery parts the same split is only asked about
  behaviour_.OnSplitPressed();
  EXPECT_EQ(view_.manyAsked, 1);
  behaviour_.OnManyPartsAnswer(false);
}

// A merge that rebuilt a lost part says so in its status, and names what
// mends the set on disk, which the window itself can't.
TEST_F(WindowBehaviourTest, AMergeThatRebuiltSaysSoAndWhatMendsTheSet) {
  behaviour_.OnDropped({MakeFile("heal.bin", 30)});
  behaviour_.OnCountMode();
  view_.countText = "3";
  view_.recovery = 1;
  behaviour_.OnSplitPressed();
  WaitEnded(kSplitJob);
  ASSERT_TRUE(fs::remove(dir_ / "files/heal/heal_part2.bin"));
  behaviour_.OnDropped({Path("files/heal/heal_part1.bin")});
  behaviour_.OnMergePressed();
  WaitEnded(kMergeJob);
  EXPECT_EQ(view_.status,
            Gbk(" 文件合并 处理完成=>合并好的文件是 ") + Path("files/heal/heal.bin") +
                Gbk("；其中 1 个分割文件是用恢复分卷重建的，磁盘上的仍然缺少或损坏，用 qihe-split "
                    "repair 可以修好"));
  EXPECT_FALSE(fs::exists(dir_ / "files/heal/heal_part2.bin")) << "the window mends nothing";
}

// A splitter whose merges find the set's folder read-only, as on a disc.
class ReadOnlySetSplitter : public FileSplitter {
 public:
  using FileSplitter::FileSplitter;
  std::unique_ptr<FileSplitter> Clone() const override {
    return std::make_unique<ReadOnlySetSplitter>(PartsRoot());
  }
  bool CanWriteIn(const Text& folder) const override {
    return folder.find("/files/") == Text::npos && FileSplitter::CanWriteIn(folder);
  }
};

// A set whose folder can't be written asks for a folder first and joins
// into the one chosen; closing the chooser merges nothing.
TEST_F(WindowBehaviourTest, ASetInAFolderItCannotWriteJoinsIntoAChosenFolder) {
  behaviour_.OnDropped({MakeFile("cd.bin", 30)});
  behaviour_.OnSplitPressed();
  WaitEnded(kSplitJob);
  splitter = std::make_unique<ReadOnlySetSplitter>(Path("files"));
  fs::create_directory(dir_ / "out");
  behaviour_.OnDropped({Path("files/cd/cd_part2.bin")});

  behaviour_.OnMergePressed();
  EXPECT_EQ(view_.folderAsked, 1);
  EXPECT_FALSE(behaviour_.AnyJobRunning());
  EXPECT_EQ(view_.status,
            Gbk(" 文件夹 ") + Path("files/cd") + Gbk(" 不能写入，请选择保存合并文件的文件夹"));
  behaviour_.OnMergePressed();  // asked already
  EXPECT_EQ(view_.folderAsked, 1);
  behaviour_.OnFolderChosen("");
  EXPECT_EQ(view_.status, Gbk(" 没有选择文件夹，没有合并任何文件"));
  EXPECT_FALSE(behaviour_.AnyJobRunning());

  behaviour_.OnMergePressed();
  EXPECT_EQ(view_.folderAsked, 2);
  behaviour_.OnFolderChosen(Path("out"));
  WaitEnded(kMergeJob);
  EXPECT_EQ(Read("out/cd.bin"), Read("cd.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "files/cd/cd.bin"));
  EXPECT_EQ(view_.status, Gbk(" 文件合并 处理完成=>合并好的文件是 ") + Path("out/cd.bin"));
  EXPECT_EQ(behaviour_.StatusPlace(), Path("out"));
  behaviour_.OnFolderChosen(Path("out"));  // an answer to no question starts nothing
  EXPECT_FALSE(behaviour_.AnyJobRunning());
}

// The file chooser opens once at a time; a file chosen is taken as a drop,
// and closing it without one leaves the dropped file as it was.
TEST_F(WindowBehaviourTest, AFileChosenIsTakenAsIfDropped) {
  const Text file = MakeFile("chosen.zip", 3);
  behaviour_.OnChooseFile();
  behaviour_.OnChooseFile();
  EXPECT_EQ(view_.fileAsked, 1);
  behaviour_.OnFileChosen(file);
  EXPECT_EQ(drop_path, file);
  EXPECT_EQ(view_.status, file);
  behaviour_.OnChooseFile();
  EXPECT_EQ(view_.fileAsked, 2);
  behaviour_.OnFileChosen("");
  EXPECT_EQ(drop_path, file);
}

// The choices are kept at a press and at closing, and come back when a new
// window takes the same store; values not of their form give way to the
// window's first choices.
TEST_F(WindowBehaviourTest, ChoicesComeBackAfterARestart) {
  const Text kept = Path("config/qihe-splitter/choices.ini");
  {
    FileChoiceStore store(kept);
    behaviour_.UseChoiceStore(&store);
    EXPECT_EQ(view_.choices, Choices());
    view_.choices = {"7", "640", 1, true, true, "3", true};
    behaviour_.OnDropped({MakeFile("kept.bin", 10)});
    EXPECT_TRUE(behaviour_.OnCloseRequested());
    behaviour_.UseChoiceStore(nullptr);
  }
  FakeView next;
  WindowBehaviour restarted(next);
  FileChoiceStore store(kept);
  restarted.UseChoiceStore(&store);
  EXPECT_EQ(next.choices, (Choices{"7", "640", 1, true, true, "3", true}));
  EXPECT_TRUE(next.recoveryEnabled);

  const Choices saved{"7", "640", 1, true, true, "3", true};
  struct Case {
    const char* name;
    const char* value;
    Choices read;
  } odd[] = {
      {"count", "-1", {"2", "640", 1, true, true, "3", true}},
      {"count", "", {"2", "640", 1, true, true, "3", true}},
      {"size", "1e9", {"7", "10", 1, true, true, "3", true}},
      {"unit", "3", {"7", "640", 2, true, true, "3", true}},
      {"volumes", "yes", {"7", "640", 1, false, true, "3", true}},
      {"recoveryCount", "1000", {"7", "640", 1, true, true, "1", true}},
      {"page", "yes", {"7", "640", 1, true, true, "3", false}},
  };
  for (const Case& c : odd) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    FileChoiceStore bad(Path("odd.ini"));
    SaveChoices(bad, saved);
    bad.Set(c.name, c.value);
    EXPECT_EQ(LoadChoices(FileChoiceStore(Path("odd.ini"))), c.read);
  }
}

// With the join page box ticked a done split copies the page into its set's
// folder, byte for byte, and its log says so below the done line; unticked,
// without a page beside the program, or for a split that failed, no page is
// written. The box is usable only with a page, its tooltip saying why not.
TEST_F(WindowBehaviourTest, ATickedPageBoxWritesTheJoinPageBesideADoneSplit) {
  std::ofstream(dir_ / "page.html", std::ios::binary) << "<!doctype html><title>join</title>";
  behaviour_.UseJoinPage("");
  EXPECT_FALSE(view_.pageUsable);
  EXPECT_EQ(view_.pageTip, Gbk("找不到合并网页: 程序旁边和程序的数据文件夹里都没有它"));
  behaviour_.UseJoinPage(Path("page.html"));
  EXPECT_TRUE(view_.pageUsable);
  EXPECT_EQ(view_.pageTip, Gbk("分割时在这组文件旁边也写一个合并网页: 接收的人不用安装任何程序，"
                               "在浏览器里打开它就能合并、检查和修复这组文件"));

  struct Case {
    const char* name;
    bool ticked;
    bool found;    // a page beside the program
    bool failing;  // the source is gone before the press
    bool written;
  } cases[] = {
      {"ticked", true, true, false, true},
      {"unticked", false, true, false, false},
      {"no page", true, false, false, false},
      {"failed split", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = std::string("set ") + c.name;
    const Text source = MakeFile(base + ".bin", 30);
    behaviour_.OnDropped({source});
    if (c.failing) fs::remove(dir_ / Native(base + ".bin"));
    behaviour_.UseJoinPage(c.found ? Path("page.html") : Text());
    view_.page = c.ticked;
    behaviour_.OnSplitPressed();
    WaitEnded(kSplitJob);
    const Text folder = Path("files/" + base);
    const fs::path page = dir_ / Native("files/" + base + "/qihe-join.html");
    EXPECT_EQ(fs::exists(page), c.written);
    if (c.written) {
      EXPECT_EQ(testing::ReadBytes(page), Read("page.html"));
      EXPECT_EQ(LinesOf(view_.log).at(1), Gbk("合并网页也写好了 ") + JoinPageIn(folder));
    } else {
      EXPECT_EQ(view_.log.find(Gbk("合并网页")), Text::npos) << view_.log;
    }
    if (!c.failing) {
      EXPECT_EQ(view_.status, SplitDoneStatus(folder, false));
    }
  }
}

// A page that can't be written leaves the split done: the log says why,
// and so does the status line, which still names the set's folder.
TEST_F(WindowBehaviourTest, AJoinPageThatCannotBeWrittenIsSaidInTheStatus) {
  std::ofstream(dir_ / "page.html", std::ios::binary) << "<!doctype html>";
  behaviour_.UseJoinPage(Path("page.html"));
  fs::create_directories(dir_ / "files/held/qihe-join.html");  // a folder at the page's name
  behaviour_.OnDropped({MakeFile("held.bin", 30)});
  view_.page = true;
  behaviour_.OnSplitPressed();
  WaitEnded(kSplitJob);
  const Text folder = Path("files/held");
  EXPECT_EQ(fs::file_size(dir_ / "files/held/held_part2.bin"), 15u);
  const std::vector<Text> lines = LinesOf(view_.log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], Gbk("文件分割 处理完成"));
  const Text head = Gbk("合并网页没有写入 ") + JoinPageIn(folder) + " (";
  ASSERT_EQ(lines[1].compare(0, head.size(), head), 0) << lines[1];
  const Text reason = lines[1].substr(head.size(), lines[1].size() - head.size() - 1);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(view_.status, Gbk(" 文件分割 处理完成=>分割好的文件已为您保存到 ") + folder +
                              Gbk("，但合并网页没有写入 (") + reason + ")");
  EXPECT_EQ(behaviour_.StatusPlace(), folder);
}

class HeldJobTest : public WindowBehaviourTest {
 protected:
  void SetUp() override {
    WindowBehaviourTest::SetUp();
    splitter = std::make_unique<HeldSplitter>(Path("files"), gate_);
    behaviour_.OnDropped({MakeFile("held.bin", 10)});
    behaviour_.OnSplitPressed();
    std::unique_lock lock(gate_->mutex);
    gate_->changed.wait(lock, [&] { return gate_->entered; });
  }
  void TearDown() override {
    Open();
    WindowBehaviourTest::TearDown();
  }
  void Open() {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
  }
  void ExpectCancelled() {
    EXPECT_EQ(view_.status, Gbk(" 文件分割 已取消"));
    EXPECT_EQ(view_.log.substr(0, view_.log.find("\r\n")), Gbk("文件分割 已取消"));
    EXPECT_FALSE(fs::exists(dir_ / "files/held"));
  }
  std::shared_ptr<HeldSplitter::Gate> gate_ = std::make_shared<HeldSplitter::Gate>();
};

TEST_F(HeldJobTest, CancelStopsTheJobAndASecondPressStartsNothing) {
  behaviour_.OnSplitPressed();  // the job still runs: nothing more starts
  behaviour_.OnCancelPressed();
  EXPECT_EQ(view_.status, Gbk(" 正在取消......"));
  WaitEnded(kSplitJob);
  ExpectCancelled();
  EXPECT_TRUE(view_.buttons[kSplitJob]);
}

TEST_F(HeldJobTest, ClosingDuringAJobAsksOnceAndFollowsTheAnswer) {
  EXPECT_FALSE(behaviour_.OnCloseRequested());
  EXPECT_FALSE(behaviour_.OnCloseRequested());
  EXPECT_EQ(view_.asked, 1);
  behaviour_.OnCloseAnswer(false);
  EXPECT_TRUE(behaviour_.JobRunning(kSplitJob));
  EXPECT_FALSE(behaviour_.OnCloseRequested());
  EXPECT_EQ(view_.asked, 2);
  behaviour_.OnCloseAnswer(true);
  EXPECT_FALSE(view_.closed);  // closes once the cancelled job has ended
  WaitEnded(kSplitJob);
  EXPECT_TRUE(view_.closed);
  ExpectCancelled();
  EXPECT_TRUE(behaviour_.OnCloseRequested());
}

TEST_F(HeldJobTest, AJobThatEndsWhileTheUserIsAskedLetsTheWindowClose) {
  EXPECT_FALSE(behaviour_.OnCloseRequested());
  Open();
  WaitEnded(kSplitJob);
  EXPECT_FALSE(view_.closed);
  behaviour_.OnCloseAnswer(true);
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(fs::file_size(dir_ / "files/held/held_part2.bin"), 5u);
}

TEST_F(HeldJobTest, ShutdownCancelsAndJoinsTheRunningJob) {
  behaviour_.Shutdown();
  EXPECT_FALSE(fs::exists(dir_ / "files/held"));
}

}  // namespace
}  // namespace qihe
