/*
 * Checks a stream that holds small writes back and passes them to its target joined in one piece.
 * Each test writes through holding_ and then compares log_ with the pieces expected to have
 * reached the recording target, in order. The cases are a flush, a batch that fills up, a write
 * too big for a batch, and a target that fails.
 */
#include "streams/holding_output_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_file_system.h"

namespace brackenwold::streams {
namespace {

using platform::ErrorKind;
using platform::SystemError;
using testing::ElementsAre;
using testing_support::RecordingStream;

constexpr std::size_t kBatch = HoldingOutputStream::kBatchSize;

// A line of `size` bytes, all `fill`.
std::string Line(std::size_t size, char fill) {
  return std::string(size, fill);
}

class HoldingOutputStreamTest : public testing::Test {
 protected:
  // The order matters: target_ points at log_, holding_ is built from target_, and members are
  // built from top to bottom.
  std::vector<std::string> log_;
  RecordingStream target_{"out", &log_};
  HoldingOutputStream holding_{target_};
};

TEST_F(HoldingOutputStreamTest, HandsOutWhatItHoldsWhenFlushedAndWhenFull) {
  ASSERT_TRUE(holding_.Write("a\r\n").ok());
  ASSERT_TRUE(holding_.Write("b\r\n").ok());
  EXPECT_TRUE(log_.empty());
  ASSERT_TRUE(holding_.Flush().ok());
  EXPECT_THAT(log_, ElementsAre("out a\r\nb\r\n"));
  log_.clear();

  // A line that would overfill the batch sends the batch first, whole,
  // and starts the next one.
  const std::string first = Line(kBatch - 10, 'x');
  // With kBatch - 10 bytes held, 20 more would make kBatch + 10.
  const std::string second = Line(20, 'y');
  ASSERT_TRUE(holding_.Write(first).ok());
  ASSERT_TRUE(holding_.Write(second).ok());
  EXPECT_THAT(log_, ElementsAre("out " + first));
  ASSERT_TRUE(holding_.Flush().ok());
  EXPECT_THAT(log_, ElementsAre("out " + first, "out " + second));
}

TEST_F(HoldingOutputStreamTest, HandsOutMoreThanABatchAsItIsAfterWhatItHolds) {
  const std::string large = Line(kBatch + 1, 'z');
  ASSERT_TRUE(holding_.Write("a\r\n").ok());
  ASSERT_TRUE(holding_.Write(large).ok());
  EXPECT_THAT(log_, ElementsAre("out a\r\n", "out " + large));
  ASSERT_TRUE(holding_.Flush().ok());
  // Still two entries: the large line was not held, so this flush has nothing to send.
  EXPECT_EQ(log_.size(), 2u);
}

TEST_F(HoldingOutputStreamTest, FailsEveryWriteAfterABatchThatFailed) {
  const SystemError full{ErrorKind::kDiskFull, 28, "No space left on device"};
  target_.FailAfterFlushes(1, full);
  ASSERT_TRUE(holding_.Write("a\r\n").ok());
  ASSERT_TRUE(holding_.Flush().ok());
  ASSERT_TRUE(holding_.Write("b\r\n").ok());
  EXPECT_FALSE(holding_.Flush().ok());
  // Nothing after the lost batch goes out, even where the target would
  // take it again.
  target_.FailAfterFlushes(100, full);
  // More than a batch bypasses holding and the target now accepts, so this failure must come from
  // the remembered error.
  const platform::Status later = holding_.Write(Line(kBatch + 1, 'c'));
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().kind, ErrorKind::kDiskFull);
  EXPECT_FALSE(holding_.Flush().ok());
  EXPECT_THAT(log_, ElementsAre("out a\r\n", "out failed"));
  EXPECT_EQ(target_.flushed(), "a\r\n");
}

}  // namespace
}  // namespace brackenwold::streams
