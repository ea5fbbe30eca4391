#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The checks and questions that the Backup, Restore and Verify commands run
// before they touch a disk. They know no user interface: every refusal and
// question goes through VodrakMessageBox (app/MessageBox.h), so the GUI's
// handlers and vodrak-cli share them. The inputs are plain values that the
// front end took from its controls or its arguments.
//
// Typical use, on the thread that runs the operation (the window and
// vodrak-cli hand its boxes to their own thread through the run's channel):
//
//   COperationInput in{nDiskNumber, nDiskSize, strTargetPath, strTargetFile, &channel};
//   COperation op;
//   if (CheckRestore(in, op) != Decision::GoOn) return;
//   const RunOutcome outcome = RunOperation(op, nDiskNumber, strVolume, bUnprotect, &channel);

// GoOn: run the operation. Refused: a refusal box was shown. Declined: the
// user answered No to a question. The window stops on both alike; vodrak-cli
// tells them apart in its exit status.
enum class Decision { GoOn, Refused, Declined };

class CBlockMap;
class CImageReader;
class CProgressHost;

// What the user chose in the main window (or on the command line).
struct COperationInput {
  int nSelDiskNumber = -1;         // the chosen disk; negative when none is chosen
  std::uint64_t nSelDiskSize = 0;  // size of the chosen disk in bytes
  std::string strTargetPath;       // directory of the image (may be empty)
  std::string strTargetFile;       // file name of the image, or a fill name "00"/"FF"
  // Where measuring a compressed image (gzip, bzip2) shows its progress and
  // can be cancelled; none: it runs unseen.
  CProgressHost* pProgress = nullptr;
  // Restore and Verify: false leaves the last question (START_INFO,
  // VERIFY_INFO) to the caller, which asks it once for several disks,
  // each checked in turn with the same operation.
  bool bConfirm = true;
};

// The operation a command runs once its checks said go on.
struct COperation {
  enum Kind { Backup, Restore, Fill, Verify };
  Kind nKind = Backup;
  std::string strImagePath;  // the image path as typed (also set for a fill)
  int nFillValue = 0;        // Fill only: the byte written, 0x00 or 0xFF
  // Restore and Verify: the image as the size checks opened it, kept (and
  // locked) for the run; none when another program held it.
  std::shared_ptr<CImageReader> pImage;
  // Restore and Verify: the block map the run keeps to; none: the whole image.
  std::shared_ptr<const CBlockMap> pBlockMap;
  // Backup: write a block map of the blocks in use beside the image
  // (IMAGE.bmap); with bUsedOnly read and store only those blocks.
  bool bWriteBlockMap = false;
  bool bUsedOnly = false;
  // Restore and Verify: take the MD5 of a compressed image file as stored
  // (DiskAccess::m_bStoredFileMd5); off when no list of MD5 sums was found.
  bool bStoredFileMd5 = true;
};

// The directory and the file name joined with one '/' between them; an empty
// directory leaves the file name alone.
std::string BuildImagePath(const std::string& strTargetPath, const std::string& strTargetFile);

// 0x00 or 0xFF when strImagePath is exactly a fill name ("00", "FF", "ff",
// "fF", ...), otherwise -1.
int FillValueOf(const std::string& strImagePath);

// Size of an image as the size questions see it, decompressed: 0 when the
// file cannot be opened for reading (missing, or held by another program).
std::uint64_t ImageFileSize(const std::string& strImagePath);

// An existing image to read: refused (IMAGE_NOT_FILE and the path) unless it
// is a regular file, before any disk is opened; a pipe would hang the run
// and a device would read as anything but an image.
Decision CheckImageToRead(const std::string& strPath);

// Why Backup refuses a name that ends like a compressed file it does not
// write (IMAGE_FORMAT_NOT_WRITTEN), with the formats it writes.
std::string FormatNotWrittenText();

// Backup: SELECT_DISK_INFO without a disk; a name that ends like a
// compressed file this program does not write (FormatNotWrittenText and
// the path); SELECT_TARGET_FILE_INFO without a path; a device, pipe or
// socket at the path (IMAGE_NOT_FILE) and an image another run holds
// (IMAGE_IN_USE) are refused; OVERWRITE (Yes/No) when anything else is
// there, a link included (the link is replaced).
Decision CheckBackup(const COperationInput& in, COperation& op);

// Restore: SELECT_DISK_INFO without a disk; a fill name gives a fill with no
// size question; otherwise SELECT_TARGET_FILE_INFO for a missing image, the
// refusals of CheckImageToRead, IMAGE_ON_TARGET_DISK for an image stored on
// the chosen disk itself, and one
// Yes/No size question when the image is larger or smaller than the disk
// ("disk ← file"); then START_INFO for both.
Decision CheckRestore(const COperationInput& in, COperation& op);

// Verify: SELECT_DISK_INFO without a disk, SELECT_TARGET_FILE_INFO for a
// missing image, the refusals of CheckImageToRead, a bare TOO_BIG_TARGET_FILE refusal for an image larger than
// the disk, the Yes/No size question ("disk :: file") for a smaller one, then
// VERIFY_INFO.
Decision CheckVerify(const COperationInput& in, COperation& op);
