/*
 * Splits image paths at their last slash, and does so for a command-line path only after it is
 * found to exist.
 */
#include "ui/CommandLinePath.h"

#include "device/DeviceSeam.h"

void SplitImagePath(const std::string& strPathName, std::string& strPath, std::string& strFile) {
  const std::size_t nSlash = strPathName.rfind('/');
  if (nSlash == std::string::npos) {
    strPath.clear();
    strFile = strPathName;
    return;
  }
  strPath = strPathName.substr(0, nSlash + 1);
  strFile = strPathName.substr(nSlash + 1);
}

bool SplitCommandLinePath(const std::string& strArgument, std::string& strPath, std::string& strFile) {
  std::string strText = strArgument;
  // The size check keeps a lone '"' from counting as both quotes; a value of just two quotes
  // becomes empty and fails below.
  if (strText.size() >= 2 && strText.front() == '"' && strText.back() == '"') {
    strText = strText.substr(1, strText.size() - 2);
  }
  if (strText.empty()) return false;
  FileStatus status;
  // A nonzero status result or a missing path returns false before strPath and strFile are
  // touched.
  if (GetDeviceSeam().GetFileStatus(strText, status) != 0 || !status.bExists) return false;
  SplitImagePath(strText, strPath, strFile);
  return true;
}
