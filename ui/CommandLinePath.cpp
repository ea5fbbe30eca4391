#include "ui/CommandLinePath.h"

#include "device/DeviceSeam.h"

bool SplitCommandLinePath(const std::string& strArgument, std::string& strPath, std::string& strFile) {
  std::string strText = strArgument;
  if (strText.size() >= 2 && strText.front() == '"' && strText.back() == '"') {
    strText = strText.substr(1, strText.size() - 2);
  }
  if (strText.empty()) return false;
  FileStatus status;
  if (GetDeviceSeam().GetFileStatus(strText, status) != 0 || !status.bExists) return false;
  const std::size_t nSlash = strText.rfind('/');
  if (nSlash == std::string::npos) {
    strPath.clear();
    strFile = strText;
  } else {
    strPath = strText.substr(0, nSlash + 1);
    strFile = strText.substr(nSlash + 1);
  }
  return true;
}
