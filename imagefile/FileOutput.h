#pragma once
#include <cstddef>
#include <cstdint>

#include "device/DeviceSeam.h"

// Where an image encoder puts its bytes: the new image file, written
// through the device seam at positions that follow each other. Holes are
// left by stepping over bytes that are zero anyway.
class CFileOutput {
public:
  CFileOutput(DeviceSeam& seam, OsHandle hFile) : m_seam(seam), m_hFile(hFile) {}

  // Writes all nBytes at the end so far; the system's code when it fails.
  int Append(const void* pData, std::size_t nBytes);
  // Moves the end on by nBytes without writing: they read as zeros.
  void Skip(std::uint64_t nBytes) { m_nEnd += nBytes; }
  // Moves the end back to nEnd: what follows is written again, and SetSize
  // cuts off whatever of the old bytes is left beyond the new end.
  void Rewind(std::uint64_t nEnd) { m_nEnd = nEnd; }
  // Makes the file end where the output does (after a final Skip).
  int SetSize();
  std::uint64_t End() const { return m_nEnd; }

private:
  DeviceSeam& m_seam;
  OsHandle m_hFile;
  std::uint64_t m_nEnd = 0;
};
