#pragma once
// What a download shows the user: the waiting window while it connects, the
// progress window while the image streams, and its message boxes. The window
// implements it with the two status dialogs, the command line with a
// progress bar on the terminal.

#include <cstdint>
#include <string>

#include "core/build/build_message.h"

namespace zorbly::cable {

class DownloadStatus {
 public:
  virtual ~DownloadStatus() = default;

  virtual void ShowWaiting() = 0;    // creates it, or brings it forward
  virtual void RemoveWaiting() = 0;  // nothing when it is not shown
  virtual void ShowProgress() = 0;
  virtual void RemoveProgress() = 0;
  virtual void SetProgressRange(int minimum, int maximum) = 0;
  // The bar's position and the percentage text ("%3d" of the same number).
  virtual void SetProgressPosition(int position, const std::string& text) = 0;

  // Blocks until the user dismisses it.
  virtual void ShowMessage(const BuildMessage& message) = 0;

  // Polled between transfers: true once the user asked to abandon the
  // download (the progress window's Cancel, Ctrl+C on the command line).
  virtual bool CancelRequested() = 0;

  // Bytes of the image stream sent so far and in all; lets a front end show
  // rates and time left beyond the percentage.
  virtual void StreamProgress(std::uint64_t bytesSent, std::uint64_t bytesTotal) { (void)bytesSent; (void)bytesTotal; }

  // Bytes sent that the console has still to write: the link ran ahead of a
  // slower chip by up to the loader's ring. Work left beyond the stream's
  // rest; said before the StreamProgress it belongs to, 0 once written.
  virtual void StreamBacklog(std::uint64_t bytes) { (void)bytes; }
};

}  // namespace zorbly::cable
