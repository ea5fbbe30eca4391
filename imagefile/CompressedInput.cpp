/*
 * Buffers the image file for a decoder. Peek refills the one-piece buffer from the cursor only
 * once every held byte is consumed. Consume moves the buffer index and the file position on
 * together. Seek drops the buffer, so the next Peek reads at the new offset. Every read made
 * through ReadAt is handed to the watcher once it succeeds.
 */
#include "imagefile/CompressedInput.h"

CCompressedInput::CCompressedInput(DeviceSeam& seam, OsHandle hFile, std::uint64_t nFileBytes)
    : m_seam(seam), m_hFile(hFile), m_nFileBytes(nFileBytes), m_buffer(PIECE) {}

ImageFailure CCompressedInput::Peek(const std::uint8_t*& pData, std::size_t& nBytes) {
  if (m_nUsed == m_nHeld) {
    m_nUsed = 0;
    m_nHeld = 0;
    // The refill reads at m_nPosition, which is then the offset of m_buffer[0]. At the end of the
    // file m_nHeld stays 0, so Peek gives 0 bytes; on failure the buffer stays empty.
    if (ImageFailure failure = ReadAt(m_nPosition, m_buffer.data(), PIECE, m_nHeld); failure.Failed())
      return failure;
  }
  pData = m_buffer.data() + m_nUsed;
  nBytes = m_nHeld - m_nUsed;
  return {};
}

void CCompressedInput::Consume(std::size_t nBytes) {
  m_nUsed += nBytes;
  m_nPosition += nBytes;
}

void CCompressedInput::Seek(std::uint64_t nOffset) {
  m_nPosition = nOffset;
  m_nUsed = 0;
  m_nHeld = 0;
}

ImageFailure CCompressedInput::ReadAt(std::uint64_t nOffset, void* pData, std::size_t nBytes,
                                      std::size_t& nDone) {
  ImageFailure failure = ReadUnshownAt(nOffset, pData, nBytes, nDone);
  if (!failure.Failed()) Show(nOffset, static_cast<const std::uint8_t*>(pData), nDone);
  return failure;
}

ImageFailure CCompressedInput::ReadUnshownAt(std::uint64_t nOffset, void* pData, std::size_t nBytes,
                                             std::size_t& nDone) {
  nDone = 0;
  if (const int nError = m_seam.ReadFileAt(m_hFile, nOffset, pData, nBytes, nDone); nError != 0)
    return ReadFailure(m_seam, nError);
  return {};
}

void CCompressedInput::Show(std::uint64_t nOffset, const std::uint8_t* pData, std::size_t nBytes) const {
  if (m_fnWatch && nBytes != 0) m_fnWatch(nOffset, pData, nBytes);
}

void CCompressedInput::Watch(StoredPieceFn fnWatch) {
  m_fnWatch = std::move(fnWatch);
  // m_nPosition - m_nUsed is the offset of m_buffer[0]. For example, position 1048600 with 24
  // bytes used gives 1048576, so the whole held piece is shown, consumed bytes included.
  Show(m_nPosition - m_nUsed, m_buffer.data(), m_nHeld);
}
