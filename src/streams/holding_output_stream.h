#ifndef BRACKENWOLD_STREAMS_HOLDING_OUTPUT_STREAM_H_
#define BRACKENWOLD_STREAMS_HOLDING_OUTPUT_STREAM_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/output_stream.h"
#include "platform/status.h"

namespace brackenwold::streams {

// Holds what is written to `target` until it is flushed or a batch of
// kBatchSize bytes is full, so that a writer who need not hand every line
// to the system at once (a dry run, which renames nothing after them) pays
// one write a batch. A writer that flushes every line sees `target` as it
// is. The batch is reserved up front and never grows, and `target` is
// handed it whole, so that flushing it at the end of a run that ran out of
// memory asks for none.
//
// The first write that fails is kept: every later write and flush fails
// with it and writes nothing, so that no line after a lost batch reaches
// the output.
class HoldingOutputStream final : public platform::OutputStream {
 public:
  static constexpr std::size_t kBatchSize = 64 * 1024;

  explicit HoldingOutputStream(platform::OutputStream& target);

  platform::Status Write(std::string_view bytes) override;
  platform::Status Flush() override;

 private:
  platform::Status HandOut(std::string_view bytes);

  platform::OutputStream& target_;
  std::string batch_;
  platform::Status failure_;
};

}  // namespace brackenwold::streams

#endif  // BRACKENWOLD_STREAMS_HOLDING_OUTPUT_STREAM_H_
