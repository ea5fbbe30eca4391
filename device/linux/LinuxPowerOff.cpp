#include <sys/stat.h>

#include <cerrno>

#include "device/linux/LinuxDeviceSeam.h"
#include "device/linux/UdisksClient.h"

int LinuxDeviceSeam::PowerOffDisk(int nDiskNumber, std::string& strReason) {
  strReason.clear();
  const std::string strDisk = m_sysfs.DiskNameBySeq(nDiskNumber);
  if (strDisk.empty()) return ENODEV;
  struct stat st {};
  if (::stat(("/dev/" + strDisk).c_str(), &st) != 0) return errno;
  if (!S_ISBLK(st.st_mode)) return ENOTBLK;
  // The name could have passed to another disk since the run: only the
  // disk the run had is powered off.
  if (m_sysfs.DiskSeqOfDevice(st.st_rdev) != nDiskNumber) return ENODEV;
  const RightsOutcome outcome = UdisksPowerOff(strDisk, st.st_rdev);
  if (outcome.eAnswer == RightsAnswer::Granted) return 0;
  // Without the service the bus library's own words ("No such file or
  // directory" for a missing bus socket) would say nothing to the user.
  strReason = outcome.eAnswer == RightsAnswer::NoService ? "the udisks2 service is not running" : outcome.strDetail;
  return outcome.nError != 0 ? outcome.nError : EIO;
}
