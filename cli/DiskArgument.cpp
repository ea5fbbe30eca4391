/*
 * Turns a command-line disk argument into a CDiskChoice using only the device seam's listings,
 * without opening a device. ResolveDiskArgument finds the device by path or by volume name, then
 * checks the whole disk against the volume list and its described size. DescribeTarget turns the
 * result into the one-line announcement printed before a run.
 */
#include "cli/DiskArgument.h"

#include <cerrno>
#include <vector>

#include "app/FormatText.h"
#include "app/PrintableText.h"
#include "device/DeviceSeam.h"

namespace {

// Leaves nDiskNumber at -1, which callers read as failure.
CDiskChoice Problem(const std::string& strProblem) {
  CDiskChoice choice;
  choice.strProblem = strProblem;
  return choice;
}

// The device a path names, by its number.
CDiskChoice FindByPath(const std::string& strPath, BlockDevice& device) {
  DeviceSeam& seam = GetDeviceSeam();
  // The seam's errno codes become readable reasons; any other code uses the seam's own text.
  const int nError = seam.FindBlockDevice(strPath, device);
  if (nError == ENOTBLK) return Problem("not a block device");
  if (nError == ENODEV) return Problem("a block device that is no disk the system lists");
  if (nError != 0) return Problem(seam.ErrorText(nError));
  return {};
}

// A bare name: exactly one of the volume names the disk list shows.
CDiskChoice FindByName(const std::string& strName, const std::vector<VolumeEntry>& volumes,
                       BlockDevice& device) {
  for (const VolumeEntry& volume : volumes) {
    if (volume.strName != strName) continue;
    // A positive partition number marks the name as a partition, so the whole disk is still the
    // target later.
    device = BlockDevice{volume.strName, volume.nDiskNumber, volume.nPartitionNumber > 0};
    return {};
  }
  return Problem("no such volume (names are as `vodrak-cli list --all` shows them, or give a device path)");
}

}  // namespace

CDiskChoice ResolveDiskArgument(const std::string& strArgument) {
  DeviceSeam& seam = GetDeviceSeam();
  std::vector<VolumeEntry> volumes;
  seam.ListVolumes(volumes);
  BlockDevice device;
  // Any '/' makes it a path, so "./sdb" is looked up as a file and "sdb" as a list name.
  CDiskChoice found = strArgument.find('/') != std::string::npos
                          ? FindByPath(strArgument, device)
                          : FindByName(strArgument, volumes, device);
  if (!found.strProblem.empty()) return found;

  DiskFacts facts;
  if (seam.DescribeDisk(device.nDiskNumber, facts) != 0) return Problem("the disk went away");
  std::string strFirstVolume;
  // Any volume of the disk with a negative partition number marks it as optical; otherwise the
  // first volume listed for the disk is kept as the one Restore locks.
  for (const VolumeEntry& volume : volumes) {
    if (volume.nDiskNumber != device.nDiskNumber) continue;
    if (volume.nPartitionNumber < 0) return Problem("an optical drive; only disks are copied");
    if (strFirstVolume.empty()) strFirstVolume = volume.strName;
  }
  // A disk without volumes, or with size 0, is reported as an empty drive.
  if (strFirstVolume.empty() || facts.nBytes == 0) return Problem("no medium in the drive");

  CDiskChoice choice;
  choice.nDiskNumber = device.nDiskNumber;
  choice.nDiskSize = facts.nBytes;
  choice.strVolume = device.bPartition ? device.strName : strFirstVolume;
  choice.strDiskName = facts.strName;
  choice.strModel = facts.strModel;
  choice.details = facts.details;
  choice.bVolumeNamed = device.bPartition;
  return choice;
}

std::string DescribeTarget(const std::string& strArgument, const CDiskChoice& disk, const char* pszActs) {
  // Size example: 15931539456 bytes divided by 1048576 prints as 15193.5 MB.
  std::string strLine = FormatText("the whole disk /dev/%s (%.1f MB, %llu bytes", disk.strDiskName.c_str(),
                                   static_cast<double>(disk.nDiskSize) / 1048576.0,
                                   static_cast<unsigned long long>(disk.nDiskSize));
  // The model from the details wins; the seam's plain model is the fallback.
  const std::string strModel = ModelText(disk.details).empty() ? disk.strModel : ModelText(disk.details);
  if (!strModel.empty()) strLine += "; " + strModel;
  const std::string strLabels = VolumeLabelsText(disk.details);
  if (!strLabels.empty()) strLine += "; volumes " + strLabels;
  strLine += ") ";
  strLine += pszActs;
  if (disk.bVolumeNamed)
    strLine += FormatText("; %s is only a volume of it, and the whole disk is the target", strArgument.c_str());
  // Labels, model and the file behind a loop device are the disk's own
  // texts: the line that names the target must stay one line that shows
  // them as they are.
  return PrintableText(strLine);
}
