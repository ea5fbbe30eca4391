#pragma once
#include <functional>
#include <thread>

#include "device/DeviceSeam.h"
#include "imaging/RequestCarrier.h"

// The device seam as an operation sees it: every request for a disk or a
// volume that the operation's own thread makes is carried by a helper
// thread while that thread serves its front end, so a device that hangs in
// open, read, write, flush or unmount does not freeze the window. Requests
// of other threads (an engine's helpers, which may block), the image file's
// reads and writes, and a request made while one is already in flight (from
// inside the front end's service) go straight to the inner seam.
class CServedSeam : public DeviceSeam {
public:
  CServedSeam(DeviceSeam& inner, std::thread::id owner) : m_inner(inner), m_owner(owner) {}

  DeviceSeam& Inner() { return m_inner; }

  int ListVolumes(std::vector<VolumeEntry>& volumes) override { return m_inner.ListVolumes(volumes); }
  int ListDiskDetails(std::map<int, DiskDetails>& details) override { return m_inner.ListDiskDetails(details); }
  std::unique_ptr<DiskWatcher> WatchDisks() override { return m_inner.WatchDisks(); }
  int FindBlockDevice(const std::string& strPath, BlockDevice& device) override {
    return m_inner.FindBlockDevice(strPath, device);
  }
  int DescribeDisk(int nDiskNumber, DiskFacts& facts) override { return m_inner.DescribeDisk(nDiskNumber, facts); }
  int DisksOfFile(const std::string& strPath, std::vector<int>& disks) override {
    return m_inner.DisksOfFile(strPath, disks);
  }
  int OpenVolume(int nDiskNumber, const std::string& strVolume, OsHandle& hVolume) override;
  int LockVolume(OsHandle hVolume) override;
  int DismountVolume(OsHandle hVolume) override;
  int UnlockVolume(OsHandle hVolume) override;
  int DismountDisk(int nDiskNumber) override;
  int OpenDisk(int nDiskNumber, bool bWrite, OsHandle& hDisk) override;
  int GetDiskLength(OsHandle hDisk, std::uint64_t& nBytes) override;
  int GetGeometry(OsHandle hDisk, std::uint32_t& nBytesPerSector, int& nMediaType) override;
  int ReadAt(OsHandle hDisk, std::uint64_t nOffset, void* pData, std::size_t nBytes,
             std::size_t& nDone) override;
  int WriteAt(OsHandle hDisk, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
              std::size_t& nDone) override;
  int Flush(OsHandle hDisk) override;
  int DropCache(OsHandle hDisk) override;
  int RereadPartitions(OsHandle hDisk) override;

  int GetFileStatus(const std::string& strPath, FileStatus& status) override {
    return m_inner.GetFileStatus(strPath, status);
  }
  int OpenFile(const std::string& strPath, FileMode mode, OsHandle& hFile) override {
    return m_inner.OpenFile(strPath, mode, hFile);
  }
  int ReadFile(OsHandle hFile, void* pData, std::size_t nBytes, std::size_t& nDone) override {
    return m_inner.ReadFile(hFile, pData, nBytes, nDone);
  }
  int WriteFile(OsHandle hFile, const void* pData, std::size_t nBytes, std::size_t& nDone) override {
    return m_inner.WriteFile(hFile, pData, nBytes, nDone);
  }
  int ReadFileAt(OsHandle hFile, std::uint64_t nOffset, void* pData, std::size_t nBytes, std::size_t& nDone) override {
    return m_inner.ReadFileAt(hFile, nOffset, pData, nBytes, nDone);
  }
  int WriteFileAt(OsHandle hFile, std::uint64_t nOffset, const void* pData, std::size_t nBytes,
                  std::size_t& nDone) override {
    return m_inner.WriteFileAt(hFile, nOffset, pData, nBytes, nDone);
  }
  int SetFileSize(OsHandle hFile, std::uint64_t nBytes) override { return m_inner.SetFileSize(hFile, nBytes); }
  int GetFileSize(OsHandle hFile, std::uint64_t& nBytes) override { return m_inner.GetFileSize(hFile, nBytes); }
  int CommitFile(OsHandle hFile) override { return m_inner.CommitFile(hFile); }

  // Closing a disk can wait for its last writes.
  void Close(OsHandle h) override;
  std::string ErrorText(int nError) override { return m_inner.ErrorText(nError); }
  unsigned PermissionRefusals() override { return m_inner.PermissionRefusals(); }
  // Asked on the thread that made the request it tells of.
  RightsOutcome LastRightsOutcome() override;

private:
  int Carry(const std::function<int()>& fnRequest);

  DeviceSeam& m_inner;
  const std::thread::id m_owner;
  CRequestCarrier m_carrier;
  bool m_bInFlight = false;
};
