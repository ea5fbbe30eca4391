/*
 * A seam that forwards disk and volume requests to the inner seam. Requests from its owner thread
 * run on a CRequestCarrier while the owner serves its front end. Every other request runs directly
 * on the calling thread.
 */
#include "imaging/ServedSeam.h"

int CServedSeam::Carry(const std::function<int()>& fnRequest) {
  // Other threads call the inner seam directly. So does the owner while a request is in flight,
  // that is from inside the front end's service. The carrier holds one request at a time, so a
  // nested Carry would take the slot of the one still running.
  if (std::this_thread::get_id() != m_owner || m_bInFlight) return fnRequest();
  // m_bInFlight is touched only on the owner thread, because the thread test above comes first.
  m_bInFlight = true;
  const int nResult = m_carrier.Carry(fnRequest);
  m_bInFlight = false;
  return nResult;
}

int CServedSeam::OpenVolume(int nDiskNumber, const std::string& strVolume, OsHandle& hVolume) {
  // Capturing by reference is enough: Carry returns only after the helper finished the lambda, so
  // the arguments and the out-parameters are still alive.
  return Carry([&] { return m_inner.OpenVolume(nDiskNumber, strVolume, hVolume); });
}

int CServedSeam::LockVolume(OsHandle hVolume) {
  return Carry([&] { return m_inner.LockVolume(hVolume); });
}

int CServedSeam::DismountVolume(OsHandle hVolume) {
  return Carry([&] { return m_inner.DismountVolume(hVolume); });
}

int CServedSeam::UnlockVolume(OsHandle hVolume) {
  return Carry([&] { return m_inner.UnlockVolume(hVolume); });
}

int CServedSeam::DismountDisk(int nDiskNumber) {
  return Carry([&] { return m_inner.DismountDisk(nDiskNumber); });
}

int CServedSeam::OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) {
  return Carry([&] { return m_inner.OpenDisk(nDiskNumber, bWrite, hDisk); });
}

int CServedSeam::GetDiskLength(OsHandle hDisk, std::uint64_t& nBytes) {
  return Carry([&] { return m_inner.GetDiskLength(hDisk, nBytes); });
}

int CServedSeam::GetGeometry(OsHandle hDisk, std::uint32_t& nBytesPerSector, int& nMediaType) {
  return Carry([&] { return m_inner.GetGeometry(hDisk, nBytesPerSector, nMediaType); });
}

int CServedSeam::ReadAt(OsHandle hDisk, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                        std::size_t& nDone) {
  return Carry([&] { return m_inner.ReadAt(hDisk, nOffset, pData, nBytes, nDone); });
}

int CServedSeam::WriteAt(OsHandle hDisk, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
                         std::size_t& nDone) {
  return Carry([&] { return m_inner.WriteAt(hDisk, nOffset, pData, nBytes, nDone); });
}

int CServedSeam::Flush(OsHandle hDisk) {
  return Carry([&] { return m_inner.Flush(hDisk); });
}

int CServedSeam::DropCache(OsHandle hDisk) {
  return Carry([&] { return m_inner.DropCache(hDisk); });
}

int CServedSeam::RereadPartitions(OsHandle hDisk) {
  return Carry([&] { return m_inner.RereadPartitions(hDisk); });
}

void CServedSeam::Close(OsHandle h) {
  // Close returns nothing, so the lambda supplies the int result the carrier expects.
  Carry([&] {
    m_inner.Close(h);
    return 0;
  });
}

RightsOutcome CServedSeam::LastRightsOutcome() {
  RightsOutcome outcome;
  // Asked on the carrier's thread, where the owner's carried requests ran. A direct call from
  // another thread stays on that thread.
  Carry([&] {
    outcome = m_inner.LastRightsOutcome();
    return 0;
  });
  return outcome;
}
