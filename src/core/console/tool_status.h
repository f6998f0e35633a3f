#pragma once
// What a console tool shows while it works, and how the user stops it: the
// command line draws a bar on stderr and takes Ctrl+C, the window shows a
// progress window with Cancel. A tool goes through phases (read, erase,
// write, compare); its work is counted in bytes over all of them, so the
// estimate of what is left counts every phase still to come.

#include <cstdint>
#include <string>

namespace zorbly::console {

enum class ToolPhase {
  kRead,     // reading the console (a backup, a dump, the copy kept before a change)
  kErase,    // erasing the save
  kWrite,    // writing the save (or putting back what it held)
  kCompare,  // reading back or comparing with a file
};

class ToolStatus {
 public:
  virtual ~ToolStatus() = default;

  // While connecting: the console may have to be switched on with START and
  // SELECT held.
  virtual void ShowWaiting() = 0;
  virtual void RemoveWaiting() = 0;
  // A phase begins; `text` says what the tool does now ("Writing the
  // save..."). While `cancellable` is false a request to cancel can't be
  // honoured, and the front end shows so (the window greys Cancel out).
  virtual void BeginPhase(ToolPhase phase, const std::string& text, bool cancellable) = 0;
  // Bytes of work done over all phases, and of all the work.
  virtual void Progress(std::uint64_t done, std::uint64_t total) = 0;
  // The work is over; the progress goes away.
  virtual void EndWork() = 0;
  // Polled between pieces of work.
  virtual bool CancelRequested() = 0;
};

// One tool's run through its phases on a ToolStatus: counts the work done
// and answers "cancel?" only where a cancel can be honoured.
class ToolProgress {
 public:
  ToolProgress(ToolStatus& status, std::uint64_t total) : status_(status), total_(total) {}
  ~ToolProgress() { End(); }
  ToolProgress(const ToolProgress&) = delete;
  ToolProgress& operator=(const ToolProgress&) = delete;

  void Begin(ToolPhase phase, const std::string& text, bool cancellable);
  // More work than planned (a piece read again).
  void AddWork(std::uint64_t bytes) { total_ += bytes; }
  // Other work from here on than planned (a save put back instead of the
  // rest of the write): `remaining` bytes. The share shown never goes back;
  // it waits until the new work catches up with it.
  void Replan(std::uint64_t remaining);
  void Advance(std::uint64_t bytes);
  // False during a phase that can't be cancelled.
  bool CancelRequested();
  void End();

  std::uint64_t done() const { return done_; }

 private:
  void Show();

  ToolStatus& status_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  double shownShare_ = 0;  // of the work, shown last
  bool shown_ = false;
  bool cancellable_ = true;
};

}  // namespace zorbly::console
