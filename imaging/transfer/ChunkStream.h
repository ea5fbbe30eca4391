#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One sequential stream of a run (the disk in Backup, the image in Restore,
// both sides in Verify), read ahead of the engine on a helper thread in
// blocks of whole chunks and handed to the engine one chunk at a time. The
// chunks the engine releases are digested in order on a second helper
// thread, so reading, moving and digesting overlap while the engine keeps
// its chunk-by-chunk protocol on its own thread.
//
// A block is read again only after the engine and the digest have both
// passed it. The destructor stops and joins both helpers, whatever state the
// run ended in.
class CChunkStream {
public:
  // Reads nBytes of the stream at byte nOffset of the run into pData. nDone
  // receives what arrived; less than nBytes without an error means the
  // source ended there.
  using ReadFn =
      std::function<int(std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone)>;
  using DigestFn = std::function<void(const void* pData, std::uint32_t nLength)>;

  struct CChunk {
    std::uint8_t* pData = nullptr;
    std::size_t nDone = 0;  // bytes delivered; the whole chunk unless the source ended
    int nError = 0;         // non-zero: reading this chunk failed with that code
  };

  // How far the reader may be ahead of the engine and the digest: enough to
  // ride out the short waits of either.
  static constexpr std::size_t READ_AHEAD_BYTES = 8u << 20;
  // A Restore's image: the disk's direct writes and the image's digest take
  // turns at being late, and a longer lead keeps both busy.
  static constexpr std::size_t RESTORE_READ_AHEAD_BYTES = 32u << 20;

  // bPositioned: the source can be read at any offset, so a block that fails
  // is read again chunk by chunk to find the first chunk that fails by itself.
  // fnDigest may be empty when the run keeps no digest. pCancel (may be
  // null) is the run's confirmed cancel: no block beyond the one the engine
  // needs next is read once it is set. nAheadBytes: how much is read ahead,
  // in blocks of about 256 KiB.
  CChunkStream(ReadFn fnRead, std::uint64_t nTotalBytes, std::size_t nChunkBytes, DigestFn fnDigest,
               bool bPositioned, const std::atomic<bool>* pCancel = nullptr,
               std::size_t nAheadBytes = READ_AHEAD_BYTES);
  ~CChunkStream();
  CChunkStream(const CChunkStream&) = delete;
  CChunkStream& operator=(const CChunkStream&) = delete;

  // The next chunk in order; waits until the reader delivered it. Past the
  // end of the stream (at once for an empty one) it returns EIO and no data.
  CChunk Take();
  // The engine is done with the chunk it took last; its first nDigestBytes
  // go to the digest.
  void Release(std::size_t nDigestBytes);
  // Waits until every released chunk went through the digest.
  void WaitDigested();

private:
  struct CBlock {
    std::vector<std::uint8_t> data;
    std::size_t nDone = 0;
    int nError = 0;
    std::uint64_t nFailedChunk = 0;  // with nError: the first chunk that failed
  };

  void ReadLoop();
  void DigestLoop();
  std::uint64_t DigestRun(std::uint64_t nChunk, std::uint64_t nTo) const;
  void ReadBlock(std::uint64_t nBlock, CBlock& block);
  bool SlotFree(std::uint64_t nBlock) const;
  std::uint64_t Passed() const;
  std::size_t ChunkBytes(std::uint64_t nChunk) const;

  ReadFn m_fnRead;
  DigestFn m_fnDigest;
  bool m_bPositioned;
  std::uint64_t m_nTotalBytes;
  std::size_t m_nChunkBytes;
  std::uint64_t m_nChunks;
  std::size_t m_nBlockChunks;
  std::uint64_t m_nBlocks;

  std::vector<CBlock> m_slots;
  std::vector<std::size_t> m_digestBytes;  // per chunk of the ring, set on release

  // One condition per waiter, each told only when it may go on: the reader
  // when a block went free, the digest when chunks were released, the engine
  // when a block arrived or the digest caught up.
  std::mutex m_mutex;
  std::condition_variable m_readerWake;
  std::condition_variable m_digestWake;
  std::condition_variable m_engineWake;
  std::uint64_t m_nBlocksRead = 0;
  bool m_bReaderEnded = false;
  std::uint64_t m_nTaken = 0;
  std::uint64_t m_nReleased = 0;
  std::uint64_t m_nDigested = 0;
  bool m_bStop = false;

  const std::atomic<bool>* m_pCancel;

  std::thread m_reader;
  std::thread m_digester;
};
