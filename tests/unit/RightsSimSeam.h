#pragma once
#include <cerrno>

#include "tests/support/SimDeviceSeam.h"

// The simulated back end with a rights service whose answers are scripted:
// each disk open, volume dismount or disk dismount that the simulation
// refuses is explained by the answer set for it, as the Linux back end
// explains a refusal that udisks2 did not get past.
class RightsSimSeam : public SimDeviceSeam {
public:
  RightsOutcome m_readOpen;    // a refused read-only open of a disk
  RightsOutcome m_writeOpen;   // a refused open for writing
  RightsOutcome m_dismount;    // a refused dismount of a volume or a disk
  // Opens of a disk that its permission bits refused: each one the Linux
  // back end would have carried to the rights service (a password prompt).
  int m_nRightsRequests = 0;

  int OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) override {
    const int nError = SimDeviceSeam::OpenDisk(nDiskNumber, bWrite, hDisk);
    if (nError == EACCES || nError == EPERM) ++m_nRightsRequests;
    return Note(nError, bWrite ? m_writeOpen : m_readOpen);
  }
  int DismountVolume(OsHandle hVolume) override {
    return Note(SimDeviceSeam::DismountVolume(hVolume), m_dismount);
  }
  int DismountDisk(int nDiskNumber) override {
    return Note(SimDeviceSeam::DismountDisk(nDiskNumber), m_dismount);
  }
  RightsOutcome LastRightsOutcome() override { return m_last; }

private:
  int Note(int nError, const RightsOutcome& refusal) {
    m_last = nError != 0 ? refusal : RightsOutcome{};
    return nError;
  }
  RightsOutcome m_last;
};
