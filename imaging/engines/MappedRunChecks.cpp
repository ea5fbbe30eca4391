#include "imagefile/BlockMap.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/transfer/MappedRanges.h"
#include "app/MessageBox.h"

EngineEnd DiskAccess::MapRefused(const CImageReader& image, const CBlockMap& map) {
  RunOutcome outcome;
  outcome.eSide = RunSide::Image;
  if (map.ImageSize() != image.Size())
    outcome.strReason = "the block map is for an image of " + std::to_string(map.ImageSize()) +
                        " bytes, this image has " + std::to_string(image.Size());
  else
    outcome.strReason = "the block map's blocks of " + std::to_string(map.BlockSize()) +
                        " bytes are no whole number of the disk's sectors of " +
                        std::to_string(m_nBytesPerSector) + " bytes";
  VodrakMessageBox(outcome.strReason, MB_OK | MB_ICONHAND);
  return Ended(outcome, EngineEnd::NotStarted);
}

void DiskAccess::ExplainMappedCheck(RunOutcome& outcome, const CBlockMap& map, const CMappedRanges& ranges,
                                    const MappedCheck& check) {
  if (!check.bMismatch) return;
  const CBlockMap::Range& range = *ranges.Ranges()[check.nRange].pMapped;
  const std::uint64_t nFirst = range.nOffset / map.BlockSize();
  const std::uint64_t nLast = (range.nOffset + range.nBytes - 1) / map.BlockSize();
  outcome.strReason = "blocks " + std::to_string(nFirst) + "-" + std::to_string(nLast) +
                      " of the image do not match the block map's checksum of them";
  outcome.nOffset = range.nOffset;
  VodrakMessageBox(outcome.strReason, MB_OK | MB_ICONHAND);
}
