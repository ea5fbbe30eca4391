#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "imagefile/ImageDecoder.h"

namespace {

// What an entry of the archive is to its reader.
enum class EntryKind {
  File,     // a regular file: the image, when it is the only one
  Ignored,  // a folder, or what macOS adds to the archives it makes
  Other,    // a link or anything else that is neither
};

// The last part of an entry's path, without a folder's trailing '/'.
std::string LastPart(std::string strPath) {
  while (!strPath.empty() && strPath.back() == '/') strPath.pop_back();
  const std::size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// macOS zips a folder with its metadata: a __MACOSX folder of AppleDouble
// files ("._" and the name of the file they describe), and the Finder's
// .DS_Store files. None of them is what the user meant to archive.
bool IsMacMetadata(const std::string& strPath) {
  if (strPath == "__MACOSX" || strPath.rfind("__MACOSX/", 0) == 0) return true;
  const std::string strLast = LastPart(strPath);
  return strLast.rfind("._", 0) == 0 || strLast == ".DS_Store";
}

EntryKind KindOf(archive_entry* pEntry) {
  const char* pszPath = archive_entry_pathname(pEntry);
  const std::string strPath = pszPath ? pszPath : "";
  const auto type = archive_entry_filetype(pEntry);
  if (type == AE_IFDIR || (!strPath.empty() && strPath.back() == '/') || IsMacMetadata(strPath))
    return EntryKind::Ignored;
  return type == AE_IFREG ? EntryKind::File : EntryKind::Other;
}

// A zip archive that holds the image as its only file. libarchive reads
// the central directory (Zip64 included) for the entry's size and the
// archive's contents, and inflates the entry; its CRC is checked at the end.
class CZipDecoder : public CImageDecoder {
public:
  explicit CZipDecoder(CCompressedInput& input) : m_input(input) {}
  ~CZipDecoder() override { Close(); }
  CZipDecoder(const CZipDecoder&) = delete;
  CZipDecoder& operator=(const CZipDecoder&) = delete;

  // Also refuses an archive that is not one regular file alone, besides
  // folders and macOS metadata.
  ImageFailure StoredSize(std::optional<std::uint64_t>& nBytes) override {
    nBytes.reset();
    // An empty archive is its end record alone, which libarchive does not
    // take for a zip archive at all.
    char start[4] = {};
    std::size_t nStart = 0;
    if (ImageFailure failure = m_input.ReadAt(0, start, sizeof start, nStart); failure.Failed()) return failure;
    if (nStart == sizeof start && std::memcmp(start, "PK\x05\x06", sizeof start) == 0)
      return MakeImageFailure(ImageProblem::ZipNoFile, "zip: holds no file");
    if (ImageFailure failure = OpenArchive(); failure.Failed()) return failure;
    int nFiles = 0;
    archive_entry* pEntry = nullptr;
    ImageFailure failure;
    int nResult = ARCHIVE_OK;
    // A warning is about a name libarchive cannot convert; the entry itself
    // is fine.
    while ((nResult = archive_read_next_header(m_pArchive, &pEntry)) == ARCHIVE_OK ||
           nResult == ARCHIVE_WARN) {
      const EntryKind kind = KindOf(pEntry);
      if (kind == EntryKind::Ignored) continue;
      if (kind == EntryKind::Other) {
        failure = MakeImageFailure(ImageProblem::ZipOtherEntry,
                                   std::string("zip: holds ") + EntryName(pEntry) + ", which is no regular file");
        break;
      }
      if (++nFiles > 1) {
        failure = MakeImageFailure(ImageProblem::ZipSeveralFiles, "zip: holds more than one file");
        break;
      }
      if (archive_entry_is_encrypted(pEntry)) {
        failure = MakeImageFailure(ImageProblem::Encrypted, "zip: the file is encrypted");
        break;
      }
      if (!archive_entry_size_is_set(pEntry)) {
        failure = MakeImageFailure(ImageProblem::Damaged, "zip: the directory has no size for the file");
        break;
      }
      nBytes = static_cast<std::uint64_t>(archive_entry_size(pEntry));
    }
    if (!failure.Failed() && nResult != ARCHIVE_EOF) failure = ArchiveFailure();
    if (!failure.Failed() && nFiles == 0) failure = MakeImageFailure(ImageProblem::ZipNoFile, "zip: holds no file");
    if (failure.Failed()) nBytes.reset();
    Close();
    return failure;
  }

  // At the archive's one regular file, which StoredSize found.
  ImageFailure Start() override {
    if (ImageFailure failure = OpenArchive(); failure.Failed()) return failure;
    archive_entry* pEntry = nullptr;
    do {
      if (const int nResult = archive_read_next_header(m_pArchive, &pEntry);
          nResult != ARCHIVE_OK && nResult != ARCHIVE_WARN)
        return ArchiveFailure();
    } while (KindOf(pEntry) != EntryKind::File);
    m_bEnded = false;
    return {};
  }

  ImageFailure Decode(std::uint8_t* pData, std::size_t nBytes, std::size_t& nDone) override {
    nDone = 0;
    while (!m_bEnded && nDone < nBytes) {
      const la_ssize_t nRead = archive_read_data(m_pArchive, pData + nDone, nBytes - nDone);
      if (nRead < 0) return m_readFailure.Failed() ? m_readFailure : ArchiveFailure();
      if (nRead == 0) m_bEnded = true;
      nDone += static_cast<std::size_t>(nRead);
    }
    return {};
  }

private:
  static const char* EntryName(archive_entry* pEntry) {
    const char* pszName = archive_entry_pathname(pEntry);
    return pszName ? pszName : "";
  }

  ImageFailure OpenArchive() {
    Close();
    m_readFailure = {};
    m_input.Seek(0);
    m_pArchive = archive_read_new();
    if (!m_pArchive) return MakeImageFailure(ImageProblem::OutOfMemory, "zip: out of memory");
    archive_read_support_format_zip_seekable(m_pArchive);
    archive_read_set_callback_data(m_pArchive, this);
    archive_read_set_read_callback(m_pArchive, &CZipDecoder::ReadPiece);
    archive_read_set_seek_callback(m_pArchive, &CZipDecoder::SeekTo);
    if (archive_read_open1(m_pArchive) != ARCHIVE_OK) return ArchiveFailure();
    return {};
  }

  // libarchive's words for its last failure; a refused read of the file
  // keeps the system's code.
  ImageFailure ArchiveFailure() {
    if (m_readFailure.Failed()) return m_readFailure;
    const char* pszText = archive_error_string(m_pArchive);
    std::string strDetail = std::string("zip: ") + (pszText ? pszText : "damaged archive");
    if (archive_errno(m_pArchive) == ENOMEM) return MakeImageFailure(ImageProblem::OutOfMemory, strDetail);
    return MakeImageFailure(ImageProblem::Damaged, strDetail);
  }

  static la_ssize_t ReadPiece(archive* pArchive, void* pThis, const void** ppData) {
    auto& self = *static_cast<CZipDecoder*>(pThis);
    const std::uint8_t* pData = nullptr;
    std::size_t nHeld = 0;
    if (ImageFailure failure = self.m_input.Peek(pData, nHeld); failure.Failed()) {
      self.m_readFailure = failure;
      archive_set_error(pArchive, failure.nError, "%s", failure.strDetail.c_str());
      return -1;
    }
    self.m_input.Consume(nHeld);
    *ppData = pData;
    return static_cast<la_ssize_t>(nHeld);
  }

  static la_int64_t SeekTo(archive*, void* pThis, la_int64_t nOffset, int nWhence) {
    auto& self = *static_cast<CZipDecoder*>(pThis);
    const auto nFileBytes = static_cast<la_int64_t>(self.m_input.FileBytes());
    const auto nHere = static_cast<la_int64_t>(self.m_input.Position());
    const la_int64_t nTarget = nWhence == SEEK_SET ? nOffset : nWhence == SEEK_CUR ? nHere + nOffset
                                                                                   : nFileBytes + nOffset;
    if (nTarget < 0) return ARCHIVE_FATAL;
    self.m_input.Seek(static_cast<std::uint64_t>(nTarget));
    return nTarget;
  }

  void Close() {
    if (m_pArchive) archive_read_free(m_pArchive);
    m_pArchive = nullptr;
  }

  CCompressedInput& m_input;
  archive* m_pArchive = nullptr;
  ImageFailure m_readFailure;
  bool m_bEnded = false;
};

}  // namespace

std::unique_ptr<CImageDecoder> MakeZipDecoder(CCompressedInput& input) {
  return std::make_unique<CZipDecoder>(input);
}
