#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <ctime>

#include "imagefile/ImageEncoder.h"

namespace {

// Pieces handed to the file; the last one is not padded.
constexpr int BLOCK_BYTES = 1 << 20;
// What unzip gives the image: the user's alone, as a new image is.
constexpr int ENTRY_PERMISSIONS = 0600;

// A zip archive holding the image as its one file, deflated by libarchive
// on one core and streamed: the entry's sizes and CRC follow its data (in
// Zip64 form, as the size is not known beforehand), and the central
// directory ends the archive. unzip and this program's reader take it.
class CZipEncoder : public CImageEncoder {
public:
  CZipEncoder(CFileOutput& output, const std::string& strEntryName) : m_output(output) {
    m_pArchive = archive_write_new();
    if (!m_pArchive) {
      m_nInitError = ENOMEM;
      return;
    }
    archive_write_set_format_zip(m_pArchive);
    archive_write_set_bytes_per_block(m_pArchive, BLOCK_BYTES);
    archive_write_set_bytes_in_last_block(m_pArchive, 1);
    if (archive_write_open(m_pArchive, this, nullptr, &CZipEncoder::WritePiece, nullptr) != ARCHIVE_OK) {
      m_nInitError = Failure();
      return;
    }
    m_nInitError = WriteHeader(strEntryName);
  }
  ~CZipEncoder() override {
    // An unfinished archive stays as it is: libarchive ends it and frees
    // its state, but nothing more reaches the file.
    m_bDropped = true;
    if (m_pArchive) archive_write_free(m_pArchive);
  }
  CZipEncoder(const CZipEncoder&) = delete;
  CZipEncoder& operator=(const CZipEncoder&) = delete;

  int Encode(const std::uint8_t* pData, std::size_t nBytes) override {
    if (m_nInitError != 0) return m_nInitError;
    while (nBytes > 0) {
      const la_ssize_t nDone = archive_write_data(m_pArchive, pData, nBytes);
      if (nDone <= 0 || m_nWriteError != 0) return Failure();
      pData += nDone;
      nBytes -= static_cast<std::size_t>(nDone);
    }
    return 0;
  }

  int Finish() override {
    if (m_nInitError != 0) return m_nInitError;
    if (archive_write_finish_entry(m_pArchive) != ARCHIVE_OK || m_nWriteError != 0) return Failure();
    if (archive_write_close(m_pArchive) != ARCHIVE_OK || m_nWriteError != 0) return Failure();
    return 0;
  }

private:
  int WriteHeader(const std::string& strEntryName) {
    archive_entry* pEntry = archive_entry_new();
    if (!pEntry) return ENOMEM;
    archive_entry_copy_pathname(pEntry, strEntryName.c_str());
    archive_entry_set_filetype(pEntry, AE_IFREG);
    archive_entry_set_perm(pEntry, ENTRY_PERMISSIONS);
    archive_entry_set_mtime(pEntry, std::time(nullptr), 0);
    const int nResult = archive_write_header(m_pArchive, pEntry);
    archive_entry_free(pEntry);
    return nResult == ARCHIVE_OK ? 0 : Failure();
  }

  // The system's code when writing the file failed, else libarchive's
  // failure as the encoders report theirs.
  int Failure() const {
    if (m_nWriteError != 0) return m_nWriteError;
    return archive_errno(m_pArchive) == ENOMEM ? ENOMEM : EIO;
  }

  // libarchive is never told of a failed write: it would then keep part of
  // its state when the archive is freed. The first failure is kept for the
  // caller instead, and nothing more reaches the file after it, nor after
  // the archive was dropped unfinished.
  static la_ssize_t WritePiece(archive*, void* pThis, const void* pData, size_t nBytes) {
    auto& self = *static_cast<CZipEncoder*>(pThis);
    if (self.m_nWriteError == 0 && !self.m_bDropped) self.m_nWriteError = self.m_output.Append(pData, nBytes);
    return static_cast<la_ssize_t>(nBytes);
  }

  CFileOutput& m_output;
  archive* m_pArchive = nullptr;
  int m_nInitError = 0;
  int m_nWriteError = 0;  // the system's code of the first failed write of the file
  bool m_bDropped = false;
};

// The image file's name without its folder and its ending .zip (of any
// case), which is what unzip then writes the image to. A file named only
// ".zip" keeps its name, so that the entry has one.
std::string EntryNameOf(const std::string& strImagePath) {
  const std::size_t nSlash = strImagePath.rfind('/');
  const std::string strName = nSlash == std::string::npos ? strImagePath : strImagePath.substr(nSlash + 1);
  constexpr std::size_t ENDING = 4;  // ".zip"
  return strName.size() > ENDING ? strName.substr(0, strName.size() - ENDING) : strName;
}

}  // namespace

std::unique_ptr<CImageEncoder> MakeZipEncoder(CFileOutput& output, const std::string& strImagePath) {
  return std::make_unique<CZipEncoder>(output, EntryNameOf(strImagePath));
}
