#pragma once
#include "device/DeviceSeam.h"

// A file handle of the seam it came from, closed when it goes.
class CSeamHandle {
public:
  explicit CSeamHandle(DeviceSeam& seam) : m_seam(seam) {}
  ~CSeamHandle() {
    if (m_h != NO_HANDLE) m_seam.Close(m_h);
  }
  CSeamHandle(const CSeamHandle&) = delete;
  CSeamHandle& operator=(const CSeamHandle&) = delete;

  OsHandle& Ref() { return m_h; }
  OsHandle Get() const { return m_h; }

private:
  DeviceSeam& m_seam;
  OsHandle m_h = NO_HANDLE;
};
