#pragma once
#include <cstdint>
#include <string>

class DeviceSeam;

// Why an image could not be read, for the front ends to put into words.
enum class ImageProblem {
  None,
  ReadFailed,       // the system refused reading the file (nError is its code)
  Damaged,          // the compressed data is corrupt (EBADMSG)
  Truncated,        // the compressed data ends before the image does (EIO)
  Cancelled,        // the user cancelled finding the size (ECANCELED)
  ZipNoFile,        // a zip archive without a file (EINVAL)
  ZipSeveralFiles,  // a zip archive with more than one file (EINVAL)
  ZipOtherEntry,    // a zip archive holding a link or other entry that is no file (EINVAL)
  Unsupported,      // a method or option the libraries cannot decode (ENOTSUP)
  Encrypted,        // the image is encrypted, and no key is known (ENOTSUP)
  OutOfMemory,      // the decoder could not get its memory (ENOMEM)
};

struct ImageFailure {
  ImageProblem problem = ImageProblem::None;
  int nError = 0;              // errno-style code; the system's own for ReadFailed
  std::uint64_t nOffset = 0;   // offset in the decompressed image where reading broke
  std::string strDetail;       // the library's or system's own words, for a log or a detail line

  bool Failed() const { return problem != ImageProblem::None; }
};

// A failure of problem, with the errno-style code that stands for it.
ImageFailure MakeImageFailure(ImageProblem problem, std::string strDetail = {});
// The system refused a read of the file with nError.
ImageFailure ReadFailure(DeviceSeam& seam, int nError);
