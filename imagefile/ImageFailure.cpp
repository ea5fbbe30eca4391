/*
 * Builds ImageFailure values: each problem maps to an errno-style code, and a failed read keeps
 * the seam's own code and its text instead.
 */
#include "imagefile/ImageFailure.h"

#include <cerrno>

#include "device/DeviceSeam.h"

namespace {

int CodeOf(ImageProblem problem) {
  switch (problem) {
    case ImageProblem::None: return 0;
    case ImageProblem::ReadFailed: return EIO;
    case ImageProblem::Damaged: return EBADMSG;
    case ImageProblem::Truncated: return EIO;
    case ImageProblem::Cancelled: return ECANCELED;
    case ImageProblem::ZipNoFile:
    case ImageProblem::ZipSeveralFiles:
    case ImageProblem::ZipOtherEntry: return EINVAL;
    case ImageProblem::Unsupported:
    case ImageProblem::Encrypted: return ENOTSUP;
    case ImageProblem::OutOfMemory: return ENOMEM;
  }
  // Any value the switch does not name falls back to EIO.
  return EIO;
}

}  // namespace

ImageFailure MakeImageFailure(ImageProblem problem, std::string strDetail) {
  ImageFailure failure;
  failure.problem = problem;
  failure.nError = CodeOf(problem);
  failure.strDetail = std::move(strDetail);
  return failure;
}

ImageFailure ReadFailure(DeviceSeam& seam, int nError) {
  ImageFailure failure = MakeImageFailure(ImageProblem::ReadFailed, seam.ErrorText(nError));
  // The read's own code replaces the EIO that ReadFailed maps to, so the caller sees the system's
  // reason.
  failure.nError = nError;
  return failure;
}
