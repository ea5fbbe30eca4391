#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "device/DeviceSeam.h"
#include "imaging/run/RunOutcome.h"

class CImageReader;
class CProgressHost;
class DiskAccess;

// How a run on several disks holds its memory and judges its disks.
struct CSeveralDisksTuning {
  // The decoded image shared by the disks: the decoder waits when the
  // slowest disk still in the run is this far behind it.
  std::uint64_t nWindowBytes = 256ull << 20;
  // A disk whose request has not returned for this long ends alone.
  std::chrono::milliseconds stallTimeout = std::chrono::seconds(30);
};

// Restore, fill or Verify of one image on several disks in one run, each
// disk opened (DiskAccess::TryOpen) and of the same sector size. The image
// is read, decoded and digested once; each disk has its own writer (or
// comparer) and ends alone, with its own outcome, when it fails or stalls;
// the others go on. The captions and position shown on pProgress (may be
// null) are those of the run as a whole: they follow the least advanced
// disk still in the run, chunk by chunk, with the texts of a single run, and
// the cancel question is polled after each of its chunks; a confirmed cancel
// ends every disk, each flushed. At the end the caption is the done caption
// when every disk completed, otherwise the caption the first disk that did
// not complete would have left alone.
//
// pImage is the image of a Restore or Verify (null for a fill of
// nFillValue). Returns one outcome per disk, in the order given; a Restore
// gives each completed disk the digest of the bytes it received, a Verify
// the image's digest of the bytes compared.
enum class SeveralDisksKind { Restore, Fill, Verify };
std::vector<RunOutcome> RunOnSeveralDisks(SeveralDisksKind kind, const std::vector<DiskAccess*>& disks,
                                          CImageReader* pImage, int nFillValue, CProgressHost* pProgress,
                                          DeviceSeam& seam, const CSeveralDisksTuning& tuning = {});
