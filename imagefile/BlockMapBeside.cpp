/*
 * Lists the names a block map beside an image may have and returns the first one that exists as a
 * regular file, so a more specific name wins over a shorter one.
 */
#include "imagefile/BlockMapBeside.h"

std::vector<std::string> BlockMapCandidates(const std::string& strImagePath) {
  const auto nSlash = strImagePath.rfind('/');
  const std::string strFolder = nSlash == std::string::npos ? std::string() : strImagePath.substr(0, nSlash + 1);
  std::string strName = strImagePath.substr(strFolder.size());
  std::vector<std::string> candidates;
  // A path ending in '/' names no file, so nothing is tried.
  if (strName.empty()) return candidates;
  candidates.push_back(strFolder + strName + ".bmap");
  // nDot > 0 spares a leading dot: ".img" yields only ".img.bmap".
  for (auto nDot = strName.rfind('.'); nDot != std::string::npos && nDot > 0; nDot = strName.rfind('.')) {
    strName.resize(nDot);
    candidates.push_back(strFolder + strName + ".bmap");
  }
  return candidates;
}

std::string FindBlockMapBeside(const std::string& strImagePath, DeviceSeam& seam) {
  for (const std::string& strPath : BlockMapCandidates(strImagePath)) {
    FileStatus status;
    if (seam.GetFileStatus(strPath, status) == 0 && status.bExists && !status.bDirectory && !status.bSpecial)
      return strPath;
  }
  return {};
}
