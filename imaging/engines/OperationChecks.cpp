#include "imaging/engines/OperationChecks.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "app/FormatText.h"
#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DeviceSeam.h"
#include "imaging/run/Caption.h"
#include "imagefile/ImageFormatRegistry.h"
#include "imaging/engines/ImageProblemText.h"
#include "imagefile/ImageReader.h"
#include "device/SeamHandle.h"
#include "imaging/engines/SizingProgress.h"
#include "imaging/run/TransferFrame.h"

namespace {

constexpr unsigned MB_QUESTION = MB_YESNO | MB_ICONEXCLAMATION;

// Exists as the find-first search sees it: a file, or a directory named
// without a trailing separator.
bool PathExists(const std::string& strPath) {
  FileStatus status;
  return !strPath.empty() && GetDeviceSeam().GetFileStatus(strPath, status) == 0 && status.bExists;
}

// A refusal about the image file: the reason, then the path.
Decision RefuseImage(const std::string& strReason, const std::string& strPath) {
  VodrakMessageBox(strReason + "\n" + strPath, MB_OK);
  return Decision::Refused;
}

// The size question: the reason, then the disk's and the file's megabytes
// joined by pszSeparator.
std::string SizeQuestion(const std::string& strReason, std::uint64_t nDiskSize, std::uint64_t nFileSize,
                         const char* pszSeparator) {
  const std::string strDisk = LoadMessage(117, "DISK");
  const std::string strFile = LoadMessage(118, "FILE");
  const std::string strFormat = std::string("%s\n%s%5.1fMByte ") + pszSeparator + " %s%5.1fMByte";
  return FormatText(strFormat.c_str(), strReason.c_str(), strDisk.c_str(), Megabytes(nDiskSize),
                    strFile.c_str(), Megabytes(nFileSize));
}

bool AskYes(const std::string& strText) { return VodrakMessageBox(strText, MB_QUESTION) == IDYES; }

Decision Refuse(const std::string& strText) {
  VodrakMessageBox(strText, MB_OK);
  return Decision::Refused;
}

// Another run holds the image (its exclusive lock refuses a second one).
bool IsImageInUse(const std::string& strPath) {
  CSeamHandle file(GetDeviceSeam());
  const int nError = GetDeviceSeam().OpenFile(strPath, FileMode::ReadExisting, file.Ref());
  return nError == EWOULDBLOCK;
}

// The file lives on a file system of disk nDiskNumber: writing that disk
// would destroy it while it is read.
bool IsOnDisk(const std::string& strPath, int nDiskNumber) {
  std::vector<int> disks;
  GetDeviceSeam().DisksOfFile(strPath, disks);
  return std::find(disks.begin(), disks.end(), nDiskNumber) != disks.end();
}

}  // namespace

std::string BuildImagePath(const std::string& strTargetPath, const std::string& strTargetFile) {
  std::string strPath = strTargetPath;
  if (!strPath.empty() && strPath.back() != '/') strPath += '/';
  return strPath + strTargetFile;
}

int FillValueOf(const std::string& strImagePath) {
  if (strImagePath == "00") return 0x00;
  if (strImagePath.size() == 2 && (strImagePath[0] | 0x20) == 'f' && (strImagePath[1] | 0x20) == 'f')
    return 0xFF;
  return -1;
}

std::uint64_t ImageFileSize(const std::string& strImagePath) {
  CImageReader image;
  return image.Open(strImagePath) == 0 ? image.Size() : 0;
}

namespace {

// Opens the image of a Restore or Verify for its size questions and keeps it
// for the run, so that a compressed one is measured once and the file stays
// locked from the questions to the copy. An image held by another program
// counts as size 0, and the run then finds it still held; a damaged one or a
// zip that is no image is refused; a cancelled sizing pass is declined. An
// image already opened for an earlier disk of the same run is used again.
Decision OpenImageToCheck(const COperationInput& in, const std::string& strPath, COperation& op,
                          std::uint64_t& nSize) {
  nSize = 0;
  if (op.pImage && op.strImagePath == strPath) {
    nSize = op.pImage->Size();
    return Decision::GoOn;
  }
  auto pImage = std::make_shared<CImageReader>();
  const int nError = pImage->Open(strPath, SizingShownOn(in.pProgress));
  if (nError == EWOULDBLOCK) return Decision::GoOn;
  if (nError == ECANCELED) return Decision::Declined;
  if (nError != 0) return RefuseImage(ImageProblemText(pImage->Failure()), strPath);
  nSize = pImage->Size();
  op.pImage = std::move(pImage);
  return Decision::GoOn;
}

}  // namespace

Decision CheckImageToRead(const std::string& strPath) {
  FileStatus status;
  if (const int nError = GetDeviceSeam().GetFileStatus(strPath, status); nError != 0)
    return RefuseImage(SystemErrorText(GetDeviceSeam(), nError), strPath);
  if (status.bDirectory || status.bSpecial) return RefuseImage(LoadMessage(150, "IMAGE_NOT_FILE"), strPath);
  return Decision::GoOn;
}

std::string FormatNotWrittenText() {
  return LoadMessage(165, "IMAGE_FORMAT_NOT_WRITTEN") + " " + WrittenFormats();
}

Decision CheckBackup(const COperationInput& in, COperation& op) {
  if (in.nSelDiskNumber < 0) return Refuse(LoadMessage(112, "SELECT_DISK_INFO"));
  std::string strPath = BuildImagePath(in.strTargetPath, in.strTargetFile);
  // Never a raw image under a name that promises a compressed one.
  if (!WrittenImageFormat(strPath)) return RefuseImage(FormatNotWrittenText(), strPath);
  FileStatus status;
  const bool bEntry = !strPath.empty() && GetDeviceSeam().GetFileStatus(strPath, status) == 0 &&
                      (status.bExists || status.bLink);
  // A link is replaced, never written through; a device, pipe or socket is
  // never replaced; an image another run is writing is left to it.
  if (bEntry && !status.bLink && status.bSpecial)
    return RefuseImage(LoadMessage(150, "IMAGE_NOT_FILE"), strPath);
  if (bEntry && !status.bLink && !status.bDirectory && IsImageInUse(strPath))
    return RefuseImage(LoadMessage(149, "IMAGE_IN_USE"), strPath);
  if (bEntry) {
    if (!AskYes(LoadMessage(113, "OVERWRITE"))) return Decision::Declined;
  } else if (strPath.empty()) {
    return Refuse(LoadMessage(114, "SELECT_TARGET_FILE_INFO"));
  }
  op = COperation{COperation::Backup, strPath, 0, nullptr, nullptr};
  return Decision::GoOn;
}

Decision CheckRestore(const COperationInput& in, COperation& op) {
  if (in.nSelDiskNumber < 0) return Refuse(LoadMessage(112, "SELECT_DISK_INFO"));
  std::string strPath = BuildImagePath(in.strTargetPath, in.strTargetFile);
  int nFillValue = FillValueOf(strPath);
  if (nFillValue < 0) {
    if (!PathExists(strPath)) return Refuse(LoadMessage(114, "SELECT_TARGET_FILE_INFO"));
    if (CheckImageToRead(strPath) != Decision::GoOn) return Decision::Refused;
    if (IsOnDisk(strPath, in.nSelDiskNumber))
      return RefuseImage(LoadMessage(151, "IMAGE_ON_TARGET_DISK"), strPath);
    std::uint64_t nFileSize = 0;
    if (const Decision opened = OpenImageToCheck(in, strPath, op, nFileSize); opened != Decision::GoOn)
      return opened;
    if (in.nSelDiskSize < nFileSize &&
        !AskYes(SizeQuestion(LoadMessage(115, "TOO_BIG_TARGET_FILE"), in.nSelDiskSize, nFileSize, "←")))
      return Decision::Declined;
    if (in.nSelDiskSize > nFileSize &&
        !AskYes(SizeQuestion(LoadMessage(116, "TOO_SMALL_TARGET_FILE"), in.nSelDiskSize, nFileSize, "←")))
      return Decision::Declined;
  }
  if (in.bConfirm && !AskYes(LoadMessage(119, "START_INFO"))) return Decision::Declined;
  op.nKind = nFillValue < 0 ? COperation::Restore : COperation::Fill;
  op.strImagePath = strPath;
  op.nFillValue = nFillValue < 0 ? 0 : nFillValue;
  return Decision::GoOn;
}

Decision CheckVerify(const COperationInput& in, COperation& op) {
  if (in.nSelDiskNumber < 0) return Refuse(LoadMessage(112, "SELECT_DISK_INFO"));
  std::string strPath = BuildImagePath(in.strTargetPath, in.strTargetFile);
  if (!PathExists(strPath)) return Refuse(LoadMessage(114, "SELECT_TARGET_FILE_INFO"));
  if (CheckImageToRead(strPath) != Decision::GoOn) return Decision::Refused;
  std::uint64_t nFileSize = 0;
  if (const Decision opened = OpenImageToCheck(in, strPath, op, nFileSize); opened != Decision::GoOn)
    return opened;
  if (in.nSelDiskSize < nFileSize) return Refuse(LoadMessage(115, "TOO_BIG_TARGET_FILE"));
  if (in.nSelDiskSize > nFileSize &&
      !AskYes(SizeQuestion(LoadMessage(116, "TOO_SMALL_TARGET_FILE"), in.nSelDiskSize, nFileSize, "::")))
    return Decision::Declined;
  if (in.bConfirm && !AskYes(LoadMessage(138, "VERIFY_INFO"))) return Decision::Declined;
  op.nKind = COperation::Verify;
  op.strImagePath = strPath;
  return Decision::GoOn;
}
