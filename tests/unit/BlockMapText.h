#pragma once
// Block maps written by the tests: the text of a map with its own checksum
// sealed in as a map maker does it.
#include <openssl/evp.h>

#include <cstdint>
#include <string>

// The hex SHA-1 (bSha1) or SHA-256 of str.
inline std::string ShaHex(const std::string& str, bool bSha1) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned nLength = 0;
  EVP_Digest(str.data(), str.size(), digest, &nLength, bSha1 ? EVP_sha1() : EVP_sha256(), nullptr);
  std::string strHex;
  for (unsigned i = 0; i < nLength; ++i) {
    strHex += "0123456789abcdef"[digest[i] >> 4];
    strHex += "0123456789abcdef"[digest[i] & 15];
  }
  return strHex;
}

// strText with the word SEAL replaced by the checksum of the text in which
// it stands as ASCII zeros.
inline std::string Sealed(std::string strText, bool bSha1) {
  const auto nAt = strText.find("SEAL");
  if (nAt == std::string::npos) return strText;
  strText.replace(nAt, 4, std::string(bSha1 ? 40 : 64, '0'));
  const std::string strSum = ShaHex(strText, bSha1);
  strText.replace(nAt, strSum.size(), strSum);
  return strText;
}

// A map of version strVersion for an image of nImageSize bytes in blocks of
// nBlockSize, with strRanges (Range elements) in its BlockMap and the
// checksum fields of that version.
inline std::string MapText(const std::string& strVersion, std::uint64_t nImageSize, std::uint64_t nBlockSize,
                           std::uint64_t nBlocks, std::uint64_t nMapped, const std::string& strRanges,
                           const std::string& strType = "sha256") {
  const bool bOld = strVersion == "1.2";
  std::string str = "<?xml version=\"1.0\" ?>\n<bmap version=\"" + strVersion + "\">\n";
  str += "  <ImageSize> " + std::to_string(nImageSize) + " </ImageSize>\n";
  str += "  <BlockSize> " + std::to_string(nBlockSize) + " </BlockSize>\n";
  str += "  <BlocksCount> " + std::to_string(nBlocks) + " </BlocksCount>\n";
  str += "  <MappedBlocksCount> " + std::to_string(nMapped) + " </MappedBlocksCount>\n";
  if (bOld) str += "  <BmapFileSHA1> SEAL </BmapFileSHA1>\n";
  else str += "  <ChecksumType> " + strType + " </ChecksumType>\n  <BmapFileChecksum> SEAL </BmapFileChecksum>\n";
  str += "  <BlockMap>\n" + strRanges + "  </BlockMap>\n</bmap>\n";
  return Sealed(str, bOld || strType == "sha1");
}
