#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "imaging/transfer/ChunkStream.h"

namespace {

// Bytes 0, 1, 2, ... of a stream, as its reader hands them out.
int CountingRead(std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
  for (std::size_t i = 0; i < nBytes; ++i) pData[i] = static_cast<std::uint8_t>(nOffset + i);
  nDone = nBytes;
  return 0;
}

// A stream with nothing in it, or a Take past the end of one, returns at
// once: the caller is never left waiting for a reader that never runs.
TEST(ChunkStream, TakePastTheEndReturnsAtOnceWithNoData) {
  for (const std::uint64_t nTotal : {std::uint64_t{0}, std::uint64_t{3000}}) {
    SCOPED_TRACE(nTotal);
    CChunkStream stream(CountingRead, nTotal, 1000, nullptr, true);
    for (std::uint64_t n = 0; n < nTotal / 1000; ++n) {
      const CChunkStream::CChunk chunk = stream.Take();
      ASSERT_EQ(chunk.nError, 0);
      EXPECT_EQ(chunk.pData[0], static_cast<std::uint8_t>(n * 1000));
      stream.Release(chunk.nDone);
    }
    auto past = std::async(std::launch::async, [&stream] { return stream.Take(); });
    ASSERT_EQ(past.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const CChunkStream::CChunk chunk = past.get();
    EXPECT_EQ(chunk.nError, EIO);
    EXPECT_EQ(chunk.nDone, 0u);
    EXPECT_EQ(chunk.pData, nullptr);
  }
}

// An engine that takes nothing lets the reader run ahead by the lead the
// stream was given, in whole blocks, and no further.
TEST(ChunkStream, ReadsAheadByTheLeadItWasGiven) {
  for (const std::size_t nAhead : {CChunkStream::READ_AHEAD_BYTES, CChunkStream::RESTORE_READ_AHEAD_BYTES}) {
    SCOPED_TRACE(nAhead);
    std::atomic<std::uint64_t> nReadTo{0};
    CChunkStream stream(
        [&nReadTo](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) {
          nReadTo.store(std::max(nReadTo.load(), nOffset + nBytes));
          return CountingRead(nOffset, pData, nBytes, nDone);
        },
        std::uint64_t{256} << 20, 51200, nullptr, false, nullptr, nAhead);
    // The reader has stopped once nothing more came for a while.
    std::uint64_t nSeen = 0;
    for (int nQuiet = 0, nTries = 0; nQuiet < 10 && nTries < 500; ++nTries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::uint64_t nNow = nReadTo.load();
      nQuiet = nNow == nSeen ? nQuiet + 1 : 0;
      nSeen = nNow;
    }
    EXPECT_LE(nSeen, nAhead);
    EXPECT_GT(nSeen, nAhead / 10 * 9);
  }
}

}  // namespace
