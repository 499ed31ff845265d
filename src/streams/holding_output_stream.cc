/*
 * Gathers writes into one batch that HandOut passes on and flushes, keeping the resulting status
 * for every later call to check first.
 */
#include "streams/holding_output_stream.h"

namespace brackenwold::streams {

using platform::Status;

HoldingOutputStream::HoldingOutputStream(platform::OutputStream& target)
    : target_(target) {
  batch_.reserve(kBatchSize);
}

Status HoldingOutputStream::Write(std::string_view bytes) {
  if (!failure_.ok()) return failure_;
  // A batch filled to exactly 65536 bytes stays held; one byte more sends it out first.
  if (batch_.size() + bytes.size() > kBatchSize) {
    if (Status flushed = Flush(); !flushed.ok()) return flushed;
    // More than a batch goes out as it is.
    if (bytes.size() > kBatchSize) return HandOut(bytes);
  }
  batch_.append(bytes);
  return Status();
}

Status HoldingOutputStream::Flush() {
  if (!failure_.ok()) return failure_;
  const Status handed = HandOut(batch_);
  batch_.clear();
  return handed;
}

Status HoldingOutputStream::HandOut(std::string_view bytes) {
  // With nothing to write, the target is still flushed, as it may buffer too.
  Status status = bytes.empty() ? Status() : target_.Write(bytes);
  if (status.ok()) status = target_.Flush();
  failure_ = status;
  return status;
}

}  // namespace brackenwold::streams
