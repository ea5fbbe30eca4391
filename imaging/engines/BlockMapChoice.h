#pragma once
#include <memory>
#include <string>

#include "imagefile/BlockMap.h"
#include "imaging/engines/OperationChecks.h"

// The block map a Restore or Verify keeps to, read and checked before the
// disk is opened.
struct BlockMapChoice {
  std::string strPath;                   // the map's path; empty when none is used
  std::shared_ptr<const CBlockMap> pMap; // the map taken; none when none is used or it was refused
  std::string strReason;                 // why the map at strPath is refused; empty when it is not
};

// For the operation op as its checks left it: the map strNamed when given,
// else, when bLookBeside, the first found beside the image. A fill keeps to
// none. A map that cannot be read, is damaged, or was made for an image of
// another size than op's image is refused with a reason.
BlockMapChoice ChooseBlockMap(const COperation& op, const std::string& strNamed, bool bLookBeside);
