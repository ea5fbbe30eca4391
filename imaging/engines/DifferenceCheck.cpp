/*
 * Locates a Verify's first difference on the disk and rereads the chunk that holds it twice from
 * the medium, to tell wrong data on the disk from an unreliable path to it.
 */
#include "imaging/engines/DifferenceCheck.h"

#include "imaging/transfer/EngineReads.h"

std::string VolumeHoldingByte(DeviceSeam& seam, int nDiskNumber, std::uint64_t nByte, bool& bPartitioned) {
  bPartitioned = false;
  std::vector<VolumeEntry> volumes;
  // If the volumes cannot be listed, the answer is no volume and not partitioned.
  if (seam.ListVolumes(volumes) != 0) return {};
  for (const VolumeEntry& volume : volumes) {
    // Volumes of other disks and entries with no positive partition number are skipped; any
    // partition of this disk marks it as partitioned, even one not holding the byte.
    if (volume.nDiskNumber != nDiskNumber || volume.nPartitionNumber <= 0) continue;
    bPartitioned = true;
    if (nByte >= volume.nStartByte && nByte - volume.nStartByte < volume.nVolumeBytes) return volume.strName;
  }
  return {};
}

void ExamineDifference(DeviceSeam& seam, OsHandle hDisk, int nDiskNumber, std::uint64_t nBytesPerSector,
                       std::uint64_t nChunkOffset, const std::vector<std::uint8_t>& firstRead, RunOutcome& outcome) {
  if (!outcome.nFirstDifference) return;
  const std::uint64_t nByte = *outcome.nFirstDifference;
  // A zero sector size leaves the sector field as it was.
  if (nBytesPerSector != 0) outcome.nDifferenceSector = nByte / nBytesPerSector;
  outcome.strDifferenceVolume = VolumeHoldingByte(seam, nDiskNumber, nByte, outcome.bPartitioned);

  bool bSame = true;
  std::vector<std::uint8_t> again(firstRead.size());
  for (int nRead = 0; nRead < 2; ++nRead) {
    // From the medium each time, not from the pages the last read left.
    if (const int nError = seam.DropCache(hDisk); nError != 0) {
      outcome.nRereadError = nError;
      return;
    }
    std::size_t nDone = 0;
    if (const int nError = ReadDiskFully(seam, hDisk, nChunkOffset, again.data(), again.size(), nDone);
        nError != 0) {
      outcome.nRereadError = nError;
      return;
    }
    // Both rereads must equal the first read for SameEachRead; a failed drop or read returns
    // early, keeping its error and leaving the verdict as it was.
    if (again != firstRead) bSame = false;
  }
  outcome.eVerdict = bSame ? DifferenceVerdict::SameEachRead : DifferenceVerdict::ChangesEachRead;
}
