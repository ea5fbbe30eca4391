/*
 * Explains the problems of a run that keeps to a block map. Each one puts a catalogue text, filled
 * with numbers, into the outcome's reason and shows that text in a box.
 */
#include "imagefile/BlockMap.h"
#include "imagefile/ImageReader.h"
#include "imaging/engines/DiskAccess.h"
#include "imaging/transfer/MappedRanges.h"
#include "app/FillText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"

EngineEnd DiskAccess::MapRefused(const CImageReader& image, const CBlockMap& map) {
  RunOutcome outcome;
  outcome.eSide = RunSide::Image;
  // A map made for an image of another size is reported first; any other refusal is reported as
  // the map's block size beside the disk's bytes per sector.
  if (map.ImageSize() != image.Size())
    outcome.strReason = FillText(LoadMessage(184, "BLOCKMAP_RUN_OTHER_IMAGE"),
                                 {std::to_string(map.ImageSize()), std::to_string(image.Size())});
  else
    outcome.strReason = FillText(LoadMessage(185, "BLOCKMAP_BLOCK_SIZE"),
                                 {std::to_string(map.BlockSize()), std::to_string(m_nBytesPerSector)});
  VodrakMessageBox(outcome.strReason, MB_OK | MB_ICONHAND);
  return Ended(outcome, EngineEnd::NotStarted);
}

void DiskAccess::ExplainMappedCheck(RunOutcome& outcome, const CBlockMap& map, const CMappedRanges& ranges,
                                    const MappedCheck& check) {
  if (!check.bMismatch) return;
  const CBlockMap::Range& range = *ranges.Ranges()[check.nRange].pMapped;
  const std::uint64_t nFirst = range.nOffset / map.BlockSize();
  // These are the block numbers of the range's first and last byte: an offset of 8192 with 4096
  // bytes and a block size of 4096 gives blocks 2 to 2.
  const std::uint64_t nLast = (range.nOffset + range.nBytes - 1) / map.BlockSize();
  outcome.strReason = FillText(LoadMessage(186, "BLOCKMAP_RANGE_MISMATCH"), {std::to_string(nFirst), std::to_string(nLast)});
  outcome.nOffset = range.nOffset;
  VodrakMessageBox(outcome.strReason, MB_OK | MB_ICONHAND);
}
