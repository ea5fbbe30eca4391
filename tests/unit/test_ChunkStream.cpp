#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>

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

}  // namespace
