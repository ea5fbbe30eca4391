#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#include "imagefile/CompressedInput.h"
#include "imagefile/ImageFailure.h"

// One zstd frame of a file, as its headers place it.
struct ZstdFrame {
  std::uint64_t nOffset = 0;        // where the frame starts in the file
  std::uint64_t nStoredBytes = 0;   // its compressed length, headers and checksum included
  std::uint64_t nContentBytes = 0;  // what it decodes to
  // The bytes between the end of the frame before it (or the file's start)
  // and this frame: skippable frames and empty frames, read with the frame
  // so that the file's watcher sees every byte up to the last frame's end.
  std::uint64_t nLeadBytes = 0;
};

// Decodes the frames of a zstd file on all cores: frames are independent,
// so each is read and decoded whole (checksum included) on a thread of its
// own, a few frames ahead of the one being handed on, and handed on in order.
// A frame's bytes go out only once the whole frame decoded and checked, and
// then the frame as stored (with its lead) is shown to the input's watcher,
// so that it sees the file in order.
// The frames held at once, compressed and decoded, take at most
// DECODER_MEMORY_BYTES: fewer run ahead when they are large.
class CZstdFrames {
public:
  // Whether the frames can be decoded this way: each of them, with the one
  // before it, fits in DECODER_MEMORY_BYTES. Files with larger frames are
  // decoded as one stream.
  static bool Suit(const std::vector<ZstdFrame>& frames);

  CZstdFrames(CCompressedInput& input, std::vector<ZstdFrame> frames);
  ~CZstdFrames();
  CZstdFrames(const CZstdFrames&) = delete;
  CZstdFrames& operator=(const CZstdFrames&) = delete;

  // As CImageDecoder::Decode.
  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone);

private:
  // Room for bytes that grows without being cleared: every byte handed on
  // was written by the read or the decoder first.
  struct Room {
    std::unique_ptr<std::uint8_t[]> pBytes;
    std::size_t nBytes = 0;
    void Fit(std::uint64_t nWanted);
  };

  // One frame's buffers, used again for a later frame once handed on, so
  // that memory is neither allocated nor cleared per frame.
  struct Decoded {
    ImageFailure failure;
    Room stored;
    Room data;
    std::size_t nBytes = 0;  // of data, what the frame decoded to
    std::uint64_t nReadFrom = 0;  // where in the file stored begins: the frame's lead
    std::size_t nRead = 0;        // of stored, the bytes read
  };

  void LaunchAhead();
  static Decoded DecodeFrame(CCompressedInput& input, ZstdFrame frame, Decoded buffers);

  CCompressedInput& m_input;
  std::vector<ZstdFrame> m_frames;
  std::size_t m_nAhead;          // frames decoding at once
  std::size_t m_nLaunched = 0;   // frames handed to a thread so far
  std::deque<std::future<Decoded>> m_pending;
  std::vector<Decoded> m_spare;  // buffers of frames handed on
  Decoded m_current;             // the frame being handed on
  ImageFailure m_failure;        // the first failure; every later read fails alike
  std::size_t m_nUsed = 0;       // of m_current.data
};
