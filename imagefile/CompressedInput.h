#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/DeviceSeam.h"
#include "imagefile/ImageFailure.h"

// The bytes of an image file as a decoder takes them: read through the
// device seam at positions, in large pieces, from a cursor that the decoder
// may move (the xz index and the zip directory sit at the file's end).
class CCompressedInput {
public:
  CCompressedInput(DeviceSeam& seam, OsHandle hFile, std::uint64_t nFileBytes);

  // The bytes from the cursor on that are at hand, reading more when none
  // are; nBytes is 0 only at the end of the file.
  ImageFailure Peek(const std::uint8_t*& pData, std::size_t& nBytes);
  // The decoder used the first nBytes of what Peek gave.
  void Consume(std::size_t nBytes);
  void Seek(std::uint64_t nOffset);
  // Reads at nOffset without moving the cursor; nDone < nBytes at the end.
  ImageFailure ReadAt(std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone);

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
};
