#include "imaging/engines/BlockMapChoice.h"

#include "app/FillText.h"
#include "app/Messages.h"
#include "imagefile/BlockMapBeside.h"
#include "imagefile/ImageReader.h"

BlockMapChoice ChooseBlockMap(const COperation& op, const std::string& strNamed, bool bLookBeside) {
  BlockMapChoice choice;
  if (op.nKind != COperation::Restore && op.nKind != COperation::Verify) return choice;
  choice.strPath = !strNamed.empty() ? strNamed : bLookBeside ? FindBlockMapBeside(op.strImagePath) : std::string();
  if (choice.strPath.empty()) return choice;
  auto pMap = std::make_shared<CBlockMap>();
  choice.strReason = pMap->Read(choice.strPath);
  // An image another program holds is not measured by the checks; the
  // engine checks the size once it has the image.
  if (choice.strReason.empty() && op.pImage && pMap->ImageSize() != op.pImage->Size())
    choice.strReason = FillText(LoadMessage(183, "BLOCKMAP_OTHER_IMAGE"),
                                {std::to_string(pMap->ImageSize()), std::to_string(op.pImage->Size())});
  if (choice.strReason.empty()) choice.pMap = std::move(pMap);
  return choice;
}
