/*
 * Keeps one block of text per job kind under a single mutex and joins the blocks by start order
 * when read.
 */
#include "shell/job_log.h"

namespace qihe {

void JobLog::Start(int kind, const Text& text) {
  std::lock_guard lock(mutex_);
  // The kind must be 0 or 1, so that 1 - kind names the other block.
  Block& other = blocks_[1 - kind];
  if (!other.running) other = Block{};
  blocks_[kind] = Block{text, true, true, ++started_};
}

void JobLog::Set(int kind, const Text& text) {
  std::lock_guard lock(mutex_);
  blocks_[kind].text = text;
}

void JobLog::Finish(int kind, const Text& text) {
  std::lock_guard lock(mutex_);
  blocks_[kind].text = text;
  blocks_[kind].running = false;
}

Text JobLog::Get() const {
  std::lock_guard lock(mutex_);
  const Block& a = blocks_[0];
  const Block& b = blocks_[1];
  // When neither block is present, b's text is empty and so is the log.
  if (!a.present) return b.text;
  if (!b.present) return a.text;
  const Block& newer = a.order > b.order ? a : b;
  const Block& older = a.order > b.order ? b : a;
  // The bottom line of a block has no line break of its own.
  return newer.text + "\r\n" + older.text;
}

void JobLog::Clear() {
  std::lock_guard lock(mutex_);
  blocks_[0] = Block{};
  blocks_[1] = Block{};
}

}  // namespace qihe
