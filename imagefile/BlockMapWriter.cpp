/*
 * Turns a CBlockMap into bmaptool's XML text and stores it. BlockMapText writes the header with
 * zeros where the map's own checksum goes, hashes the whole text, then puts the hex digest over
 * the zeros. WriteBlockMap writes that text to a side file, commits it and renames it onto the
 * target.
 */
#include "imagefile/BlockMapWriter.h"

#include <openssl/evp.h>

#include <cerrno>

namespace {

std::string HexText(const std::uint8_t* pBytes, std::size_t nBytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string str;
  str.reserve(2 * nBytes);
  for (std::size_t i = 0; i < nBytes; ++i) {
    // High nibble first, so the byte 0x3c becomes "3c".
    str += HEX[pBytes[i] >> 4];
    str += HEX[pBytes[i] & 15];
  }
  return str;
}

std::string Field(const char* pszName, const std::string& strValue) {
  return std::string("    <") + pszName + "> " + strValue + " </" + pszName + ">\n";
}

std::string RangeLine(const CBlockMap& map, const CBlockMap::Range& range) {
  const std::uint64_t nFirst = range.nOffset / map.BlockSize();
  // nLast is the block holding the range's last byte. With 4096-byte blocks, offset 8192 and 5000
  // bytes give (8192+4999)/4096 = 3, so the line reads "2-3"; a one-block range is a single
  // number.
  const std::uint64_t nLast = (range.nOffset + range.nBytes - 1) / map.BlockSize();
  std::string strBlocks = std::to_string(nFirst);
  if (nLast != nFirst) {
    strBlocks += '-';
    strBlocks += std::to_string(nLast);
  }
  const std::string strChecksum =
      range.bHasDigest ? " chksum=\"" + HexText(range.digest.data(), DigestBytes(map.ChecksumType())) + "\"" : "";
  return "        <Range" + strChecksum + "> " + strBlocks + " </Range>\n";
}

// Writes all of strText into the new file hFile.
int WriteAll(DeviceSeam& seam, OsHandle hFile, const std::string& strText) {
  std::size_t nDone = 0;
  const int nError = seam.WriteFileAt(hFile, 0, strText.data(), strText.size(), nDone);
  if (nError != 0) return nError;
  // A short write without an error code still fails, as EIO, rather than leaving a truncated map.
  return nDone < strText.size() ? EIO : 0;
}

}  // namespace

std::string BlockMapText(const CBlockMap& map) {
  const bool bSha1 = map.ChecksumType() == CBlockMap::Checksum::Sha1;
  const std::size_t nDigestBytes = DigestBytes(map.ChecksumType());
  std::string strText = "<?xml version=\"1.0\" ?>\n<bmap version=\"2.0\">\n";
  strText += Field("ImageSize", std::to_string(map.ImageSize()));
  strText += Field("BlockSize", std::to_string(map.BlockSize()));
  strText += Field("BlocksCount", std::to_string(map.BlocksCount()));
  strText += Field("MappedBlocksCount", std::to_string(map.MappedBlocksCount()));
  strText += Field("ChecksumType", bSha1 ? "sha1" : "sha256");
  const std::string strZeros(2 * nDigestBytes, '0');
  strText += Field("BmapFileChecksum", strZeros);
  // The zeros start before the closing tag and the zeros themselves; sizeof counts the tag's
  // terminating NUL, hence the +1.
  const std::size_t nSealAt = strText.size() - strZeros.size() - sizeof(" </BmapFileChecksum>\n") + 1;
  strText += "    <BlockMap>\n";
  for (const CBlockMap::Range& range : map.Ranges()) strText += RangeLine(map, range);
  strText += "    </BlockMap>\n</bmap>\n";

  unsigned char seal[EVP_MAX_MD_SIZE];
  unsigned nLength = 0;
  // Hashed while the zeros still stand, as the seal is defined. Replacing them afterwards changes
  // no other byte of the text.
  EVP_Digest(strText.data(), strText.size(), seal, &nLength, bSha1 ? EVP_sha1() : EVP_sha256(), nullptr);
  strText.replace(nSealAt, strZeros.size(), HexText(seal, nLength));
  return strText;
}

int WriteBlockMap(const CBlockMap& map, const std::string& strPath, DeviceSeam& seam) {
  const std::string strText = BlockMapText(map);
  const std::string strNew = strPath + ".new";
  OsHandle hFile = NO_HANDLE;
  if (const int nError = seam.OpenFile(strNew, FileMode::CreateAlways, hFile); nError != 0) return nError;
  if (const int nError = WriteAll(seam, hFile, strText); nError != 0) {
    // On this path the file was never committed or renamed, so the partial ".new" file is dropped
    // and strPath keeps its old map.
    seam.Close(hFile);
    seam.RemoveFile(strNew);
    return nError;
  }
  int nError = seam.CommitFile(hFile);
  // The rename comes only after the commit, so strPath never names text that has not reached
  // storage.
  if (nError == 0) nError = seam.RenameFile(strNew, strPath);
  if (nError != 0) seam.RemoveFile(strNew);
  return nError;
}
