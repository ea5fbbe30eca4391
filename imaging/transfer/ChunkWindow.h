#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/transfer/ChunkSource.h"
#include "imaging/transfer/ChunkStream.h"

// One stream of chunks (the image, read and decoded once) shared by several
// readers of it, each at its own pace: the writers of several disks, and the
// image's digest. A helper thread reads the stream into a ring of chunk
// slots; every reader has its own position in it. A slot is read again only
// once every reader still in the run has passed the chunk it held, so the
// memory is the ring's whatever the number of readers, and the stream waits
// only when the slowest reader is a whole ring behind. A reader that leaves
// (its disk failed or stalled) holds nothing back from then on.
class CChunkWindow {
public:
  // Bytes delivered (the whole chunk unless the stream ended), or the code
  // of a read that failed.
  using CChunk = CChunkSource::CChunk;

  // nTotalBytes of the stream in chunks of nChunkBytes, in a ring of about
  // nWindowBytes (at least two chunks), for nReaders readers numbered from 0.
  // The stream is read from the start on; fnRead is called in order.
  CChunkWindow(CChunkStream::ReadFn fnRead, std::uint64_t nTotalBytes, std::size_t nChunkBytes,
               std::uint64_t nWindowBytes, std::size_t nReaders);
  // Stops the stream's thread and joins it.
  ~CChunkWindow();
  CChunkWindow(const CChunkWindow&) = delete;
  CChunkWindow& operator=(const CChunkWindow&) = delete;

  // The next chunk of reader nReader; waits until it was read. Beyond the
  // end of the stream, or once the window is stopped, it returns an error
  // (EIO, ECANCELED) and no data. The data stay valid until Release.
  CChunk Take(std::size_t nReader);
  // Take, and with the chunk the ones after it that are already read and
  // follow it in the ring, up to nMost in all: one stretch of bytes for a
  // reader that takes them alike (the image's digest), woken once for them.
  // nChunks tells how many it holds.
  CChunk TakeSeveral(std::size_t nReader, std::size_t nMost, std::size_t& nChunks);
  // Reader nReader is done with the nChunks chunks it took last.
  void Release(std::size_t nReader, std::size_t nChunks = 1);
  // Reader nReader takes no further chunk: it no longer holds the ring.
  void Leave(std::size_t nReader);
  // Every reader that waits, and the stream, stop.
  void Stop();

  // Chunks the stream holds in its ring.
  std::size_t Slots() const { return m_nSlots; }

private:
  void ReadLoop();
  // Whether any reader is still in the run, and the chunks every reader
  // still in it has passed. With m_mutex held.
  bool AnyIn() const;
  std::uint64_t Passed() const;
  std::size_t ChunkBytes(std::uint64_t nChunk) const;
  bool ReadFits() const;

  CChunkStream::ReadFn m_fnRead;
  std::uint64_t m_nTotalBytes;
  std::size_t m_nChunkBytes;
  std::uint64_t m_nChunks;
  std::size_t m_nSlots;
  std::size_t m_nRunChunks;  // chunks the stream reads with one request at most
  std::unique_ptr<std::uint8_t[]> m_ring;
  std::vector<std::size_t> m_done;  // per slot: bytes delivered

  struct CReader {
    std::uint64_t nPosition = 0;  // chunks released
    bool bIn = true;
  };

  std::mutex m_mutex;
  std::condition_variable m_readerWake;  // the stream: a slot went free
  std::condition_variable m_chunkWake;   // the readers: a chunk arrived
  std::vector<CReader> m_readers;
  std::uint64_t m_nRead = 0;        // chunks in the ring so far
  std::uint64_t m_nFailedChunk = 0; // with m_nError: the chunk whose read failed
  int m_nError = 0;
  bool m_bStop = false;
  bool m_bStreamWaits = false;  // the stream waits for free slots
  std::thread m_thread;
};
