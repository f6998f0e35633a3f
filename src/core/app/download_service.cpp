/*
 * Turns the window's download choices into a cable download request and runs it on one session,
 * made on the first call and kept for later ones, then narrows the session's results to the
 * window's four. The console tools share that session through Session, so whichever caller comes
 * first fixes the status object it holds.
 */
#include "core/app/download_service.h"

namespace zorbly::app {

cable::DownloadRequest WindowDownloadRequest(const std::string& outputPath, const DownloadChoices& choices,
                                             const cable::AskQuestion& ask) {
  return {.imagePath = outputPath,
          .verify = choices.verify,
          .changedOnly = choices.changedOnly,
          .oversize = cable::OversizeImage::kTruncate,
          .ask = ask};
}

cable::DownloadSession& CableDownloadService::Session(cable::DownloadStatus& status) {
  if (!session_) {
    // Only the status passed on the first call reaches the session; the status arguments of later
    // calls are not used.
    session_ = std::make_unique<cable::DownloadSession>(channels_, clock_, fs_, status, loader_);
    session_->SetStateFolder(journals_);
  }
  return *session_;
}

DownloadOutcome CableDownloadService::Download(const std::string& outputPath, cable::DownloadStatus& status,
                                               const DownloadChoices& choices, const cable::AskQuestion& ask) {
  lastReport_ = Session(status).DownloadImage(WindowDownloadRequest(outputPath, choices, ask));
  DownloadOutcome outcome;
  switch (lastReport_.result) {
    case cable::DownloadResult::kDone: outcome.result = DownloadResult::kFinished; break;
    case cable::DownloadResult::kCableNotFound: outcome.result = DownloadResult::kCableMissing; break;
    case cable::DownloadResult::kCancelled: outcome.result = DownloadResult::kCancelled; break;
    // Any other session result, such as a link or output-file failure, counts as kFailed.
    default: outcome.result = DownloadResult::kFailed; break;
  }
  // Notes are passed on only after a finished download.
  if (outcome.result == DownloadResult::kFinished) outcome.notes = lastReport_.notes;
  return outcome;
}

}  // namespace zorbly::app
