// Running qihe-split on Windows: the shell words of a test become a Windows
// command line, standard output and error go to files.

#include <windows.h>

#include <filesystem>

#include "app/support/cli.h"
#include "common/temp_dir.h"

namespace qihe::testing {
namespace {

namespace fs = std::filesystem;

// Splits `args` into words as a POSIX shell would for the forms the tests
// use: blanks separate words, '...' and "..." quote.
std::vector<std::string> Words(const std::string& args) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: `a '' b` gives three words, while extra blanks
  // give none.
  bool inWord = false;
  char quote = 0;
  for (char c : args) {
    if (quote) {
      if (c == quote) {
        // A closing quote doesn't end the word: a'b c'd becomes the single word "ab cd".
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // The last word has no blank after it to push it.
  if (inWord) words.push_back(word);
  return words;
}

// One argument quoted for CommandLineToArgvW: backslashes before a quote
// are doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  // Backslashes are held back until the next character shows whether they must be doubled.
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote becomes three: two stand for the backslash, the third escapes
    // the quote. Before other characters the count is unchanged.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The program under test; a build path from the Linux side is on drive Z:
// under Wine.
std::wstring Program() {
  std::string path = QIHE_SPLIT_BIN;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return FsPath(path).wstring();
}

HANDLE Inheritable(const fs::path& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable; without it the child couldn't use it as a standard stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program in `dir` with `args`, its output in the two files.
HANDLE Start(const std::string& dir, const std::vector<std::string>& args,
             const std::string& outFile, const std::string& errFile) {
  // No separate program name is passed to CreateProcessW, so it takes the first word of this line.
  // The quotes keep a path with blanks whole.
  std::wstring line = Quoted(Program());
  for (const std::string& arg : args) line += L" " + Quoted(FsPath(arg).wstring());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  si.hStdOutput = Inheritable(FsPath(outFile), GENERIC_WRITE, CREATE_ALWAYS);
  si.hStdError = Inheritable(FsPath(errFile), GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION pi{};
  const std::wstring folder = FsPath(dir).wstring();
  // CreateProcessW may write into the command line, hence the mutable buffer. The TRUE lets the
  // child inherit the three handles.
  const BOOL ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.c_str(), &si, &pi);
  // The child has its own copies. Left open here, these would keep the output files from being
  // removed later, as they don't share deletion.
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) ::CloseHandle(h);
  if (!ok) return nullptr;
  ::CloseHandle(pi.hThread);
  // The caller owns this handle, and Finish closes it.
  return pi.hProcess;
}

// Waits, ends the process with 124 if time runs out (the code RunCli gives on POSIX), and closes
// the handle, which must not be used again. Termination isn't immediate, so a second wait comes
// before the exit code is read.
int Finish(HANDLE process, DWORD waitMs) {
  if (::WaitForSingleObject(process, waitMs) == WAIT_TIMEOUT) {
    ::TerminateProcess(process, 124);
    ::WaitForSingleObject(process, INFINITE);
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return static_cast<int>(code);
}

}  // namespace

CliRun RunCli(const std::string& dir, const std::string& args) {
  // These endings differ from those of CliProcess, so a run in the same folder doesn't overwrite
  // the output of one in the background.
  const std::string outFile = dir + "/../" + Utf8Of(FsPath(dir).filename()) + ".run-out";
  const std::string errFile = dir + "/../" + Utf8Of(FsPath(dir).filename()) + ".run-err";
  CliRun run;
  HANDLE process = Start(dir, Words(args), outFile, errFile);
  // If the program couldn't be started, the status stays -1.
  if (process) run.status = Finish(process, 20000);
  run.out = ReadFile(outFile);
  run.err = ReadFile(errFile);
  std::error_code ec;
  fs::remove(FsPath(outFile), ec);
  fs::remove(FsPath(errFile), ec);
  return run;
}

CliProcess::CliProcess(const std::string& dir, const std::vector<std::string>& args) {
  outFile_ = dir + "/../" + Utf8Of(FsPath(dir).filename()) + ".out";
  errFile_ = dir + "/../" + Utf8Of(FsPath(dir).filename()) + ".err";
  HANDLE process = Start(dir, args, outFile_, errFile_);
  // Start reports failure as null, but the other methods test for -1.
  process_ = process ? reinterpret_cast<std::intptr_t>(process) : -1;
}

CliProcess::~CliProcess() {
  if (process_ != -1 && status_ < 0) {
    // Gives status 137, as SIGKILL does on POSIX. Wait must follow, since it closes the handle and
    // the files can be removed only once the process has ended.
    Signal(9);
    Wait();
  }
  std::error_code ec;
  fs::remove(FsPath(outFile_), ec);
  fs::remove(FsPath(errFile_), ec);
}

bool CliProcess::Running() {
  if (process_ == -1 || status_ >= 0) return false;
  // Waiting for 0 ms only looks. Unlike on POSIX, the exit code isn't collected here and the
  // handle stays open until Wait.
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 0) == WAIT_TIMEOUT;
}

void CliProcess::Signal(int signal) {
  if (process_ != -1 && status_ < 0) {
    ::TerminateProcess(reinterpret_cast<HANDLE>(process_), static_cast<UINT>(128 + signal));
  }
}

CliRun CliProcess::Wait() {
  if (process_ != -1 && status_ < 0) {
    status_ = Finish(reinterpret_cast<HANDLE>(process_), INFINITE);
  }
  return CliRun{status_, ReadFile(outFile_), ReadFile(errFile_)};
}

}  // namespace qihe::testing
