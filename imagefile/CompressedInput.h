#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "device/DeviceSeam.h"
#include "imagefile/ImageFailure.h"

// The bytes of an image file as a decoder takes them: read through the
// device seam at positions, in large pieces, from a cursor that the decoder
// may move (the xz index and the zip directory sit at the file's end).
//
// Whoever wants the file as stored (its digests) can watch the pieces read
// for the decoder instead of reading the file a second time.
class CCompressedInput {
public:
  // A piece of the file as stored, nBytes at nOffset, just read for the
  // decoder. Pieces come as the decoder asks for them: they may repeat,
  // overlap, or jump back and forth (the magic bytes, the xz index and the
  // zip directory are read apart from the data), but the data itself comes
  // in file order. pData is valid during the call only.
  using StoredPieceFn = std::function<void(std::uint64_t nOffset, const std::uint8_t* pData, std::size_t nBytes)>;

  CCompressedInput(DeviceSeam& seam, OsHandle hFile, std::uint64_t nFileBytes);

  // The bytes from the cursor on that are at hand, reading more when none
  // are; nBytes is 0 only at the end of the file.
  ImageFailure Peek(const std::uint8_t*& pData, std::size_t& nBytes);
  // The decoder used the first nBytes of what Peek gave.
  void Consume(std::size_t nBytes);
  void Seek(std::uint64_t nOffset);
  // Reads at nOffset without moving the cursor; nDone < nBytes at the end.
  // The piece read is shown to the watcher.
  ImageFailure ReadAt(std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone);
  // As ReadAt, but shows nothing: for a decoder that reads on several
  // threads at once and shows each piece (with Show) once it hands it on,
  // so that the watcher sees the data in file order, on one thread.
  ImageFailure ReadUnshownAt(std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone);
  // Shows nBytes at pData, read from nOffset, to the watcher, if any.
  void Show(std::uint64_t nOffset, const std::uint8_t* pData, std::size_t nBytes) const;

  // Every piece read from now on goes to fnWatch (empty: to nobody), on the
  // thread that reads it; the piece the decoder holds already (read before
  // the watch began) is shown at once.
  void Watch(StoredPieceFn fnWatch);

  std::uint64_t Position() const { return m_nPosition; }
  std::uint64_t FileBytes() const { return m_nFileBytes; }

private:
  static constexpr std::size_t PIECE = 1 << 20;

  DeviceSeam& m_seam;
  OsHandle m_hFile;
  std::uint64_t m_nFileBytes;
  std::uint64_t m_nPosition = 0;  // offset of m_buffer[m_nUsed] in the file
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_nHeld = 0;
  std::size_t m_nUsed = 0;
  StoredPieceFn m_fnWatch;
};
