#include "imaging/engines/ImageProblemText.h"

#include "app/MessageBox.h"
#include "app/Messages.h"
#include "device/DeviceSeam.h"
#include "imagefile/ImageReader.h"
#include "imaging/run/TransferFrame.h"

std::string ImageProblemText(const ImageFailure& failure) {
  switch (failure.problem) {
    case ImageProblem::Damaged:
      return LoadMessage(160, "IMAGE_DAMAGED");
    case ImageProblem::Truncated:
      return LoadMessage(161, "IMAGE_TRUNCATED");
    case ImageProblem::ZipNoFile:
    case ImageProblem::ZipSeveralFiles:
    case ImageProblem::ZipOtherEntry:
      return LoadMessage(162, "IMAGE_ZIP_CONTENT");
    case ImageProblem::Unsupported:
      return LoadMessage(163, "IMAGE_UNSUPPORTED");
    case ImageProblem::Encrypted:
      return LoadMessage(164, "IMAGE_ENCRYPTED");
    default:
      return SystemErrorText(GetDeviceSeam(), failure.nError);
  }
}

void ExplainImageFailure(const CImageReader& image) {
  // A refused read of the file shows in the failed caption alone, as it
  // always did; what only a compressed image can suffer needs words.
  const ImageFailure failure = image.Failure();
  if (failure.Failed() && failure.problem != ImageProblem::ReadFailed)
    VodrakMessageBox(ImageProblemText(failure), MB_OK | MB_ICONHAND);
}
