#pragma once
#include "device/DeviceSeam.h"

// An image file handle of one engine run, closed when the run's scope ends.
// Declared before the run's chunk streams, it outlives their helper threads,
// which may still be reading from it when a run stops early.
class CSeamHandle {
public:
  CSeamHandle() = default;
  ~CSeamHandle() {
    if (m_h != NO_HANDLE) GetDeviceSeam().Close(m_h);
  }
  CSeamHandle(const CSeamHandle&) = delete;
  CSeamHandle& operator=(const CSeamHandle&) = delete;

  OsHandle& Ref() { return m_h; }
  OsHandle Get() const { return m_h; }

private:
  OsHandle m_h = NO_HANDLE;
};
