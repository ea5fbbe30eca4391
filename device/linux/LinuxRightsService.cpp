#include "device/linux/LinuxRightsService.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "device/linux/UdisksClient.h"

namespace {

thread_local RightsOutcome t_lastOutcome;

// A disk's volumes are unmounted one after another: the first refusal is
// the one that explains why the disk stayed mounted.
int Note(const RightsOutcome& outcome) {
  if (t_lastOutcome.eAnswer == RightsAnswer::NotAsked || t_lastOutcome.eAnswer == RightsAnswer::Granted)
    t_lastOutcome = outcome;
  return outcome.nError;
}

// The kernel name of the block device dev, as /sys/dev/block links it.
std::string KernelName(dev_t dev) {
  std::error_code ec;
  const std::filesystem::path link = "/sys/dev/block/" + std::to_string(major(dev)) + ":" +
                                     std::to_string(minor(dev));
  const std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

}  // namespace

int OpenThroughRightsService(const std::string& strName, int nFlags, int nRefused, int& fd) {
  fd = -1;
  // Looking at the device node needs no rights; its number is what the
  // service's object must carry.
  struct stat st {};
  const std::string strPath = "/dev/" + strName;
  if (::stat(strPath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return nRefused;
  return Note(UdisksOpenDevice(strName, st.st_rdev, nFlags, nRefused, fd));
}

int UnmountThroughRightsService(dev_t dev, int nRefused) {
  const std::string strName = KernelName(dev);
  if (strName.empty()) return nRefused;
  return Note(UdisksUnmount(strName, dev, nRefused));
}

void ForgetRightsOutcome() { t_lastOutcome = {}; }

RightsOutcome ThreadRightsOutcome() { return t_lastOutcome; }
