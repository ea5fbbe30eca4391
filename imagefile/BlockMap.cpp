/*
 * Reads and checks bmap block-map files: XML documents, parsed with expat in one pass, that give
 * an image's size, block size, block counts, the map's own checksum and the ranges of blocks that
 * carry data. The expat callbacks gather everything into a MapParse, stopping at the first
 * refusal. Take then checks the required fields, verifies the map's own checksum over the text
 * with that checksum zeroed, and turns block ranges into byte ranges with optional per-range
 * digests. Refusals come back as message texts, and Parse leaves the object empty unless the whole
 * map is accepted. Covering builds a map directly from byte spans instead of a file.
 */
#include "imagefile/BlockMap.h"

#include <expat.h>
#include <openssl/evp.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>

#include "app/FillText.h"
#include "app/Messages.h"

namespace {

// Block sizes must be a whole multiple of this.
constexpr std::uint64_t SECTOR_BYTES = 512;
// Image sizes beyond this are refused, so that no block arithmetic overflows.
constexpr std::uint64_t MAX_IMAGE_SIZE = 1ull << 62;

std::string Trimmed(const std::string& str) {
  const auto bSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto first = std::find_if_not(str.begin(), str.end(), bSpace);
  const auto last = std::find_if_not(str.rbegin(), str.rend(), bSpace).base();
  // A string of blanks alone gives an empty result, since first then lies past last.
  return first < last ? std::string(first, last) : std::string();
}

// A decimal number of digits alone; nothing on anything else or an overflow.
std::optional<std::uint64_t> Number(const std::string& str) {
  // Twenty digits is the most a 64-bit value can have, and the test before each step refuses any
  // value that would pass UINT64_MAX. Signs and blanks are refused, so callers trim first.
  if (str.empty() || str.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : str) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t nDigit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - nDigit) / 10) return std::nullopt;
    n = n * 10 + nDigit;
  }
  return n;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The nBytes of digest written in hex as str; false when str is not that.
bool ParseDigest(const std::string& str, std::size_t nBytes, std::array<std::uint8_t, 32>& digest) {
  // Each byte takes exactly two hex digits, in either case. A SHA-1 digest fills only the first 20
  // bytes of the array.
  if (str.size() != 2 * nBytes) return false;
  for (std::size_t i = 0; i < nBytes; ++i) {
    const int nHigh = HexValue(str[2 * i]);
    const int nLow = HexValue(str[2 * i + 1]);
    if (nHigh < 0 || nLow < 0) return false;
    digest[i] = static_cast<std::uint8_t>(nHigh * 16 + nLow);
  }
  return true;
}

const EVP_MD* DigestOf(CBlockMap::Checksum checksum) {
  // Any value other than Sha1 means SHA-256.
  return checksum == CBlockMap::Checksum::Sha1 ? EVP_sha1() : EVP_sha256();
}

std::string NumberText(std::uint64_t n) { return std::to_string(n); }

// Why a map is refused: the catalogue's text nId in the interface language,
// its places filled with values.
std::string Why(unsigned nId, const char* pszKey, std::initializer_list<std::string> values = {}) {
  return FillText(LoadMessage(nId, pszKey), values);
}

// What the parser has met so far of one map file.
struct MapParse {
  XML_Parser parser = nullptr;
  std::string strReason;  // the first refusal; parsing stops at it
  // Element nesting: the root is 1, fields and BlockMap are 2, and Range is 3.
  int nDepth = 0;
  unsigned nMajor = 0;
  unsigned nMinor = 0;
  std::string strElement;  // the field whose text is being gathered
  std::string strText;
  std::string strRangeDigest;
  // Whether the current Range carried a checksum attribute; strRangeDigest is read only when it
  // did.
  bool bRangeDigest = false;
  // True only between BlockMap's start and end tags, so depth-3 elements elsewhere are not taken
  // for ranges.
  bool bInBlockMap = false;
  std::optional<std::uint64_t> nImageSize, nBlockSize, nBlocksCount, nMappedBlocks;
  std::optional<std::string> strChecksumType, strFileChecksum;
  bool bBlockMap = false;
  // Where the map's own checksum stands in the file, as byte offsets of
  // the element's content.
  std::uint64_t nChecksumStart = 0;
  std::uint64_t nChecksumEnd = 0;
  struct BlockRange {
    std::uint64_t nFirst, nLast;
    bool bDigest;
    std::string strDigest;
  };
  // Kept in file order, and EndRange makes each range start past the end of the one before.
  std::vector<BlockRange> ranges;

  void Refuse(std::string strWhy) {
    if (!strReason.empty()) return;
    strReason = std::move(strWhy);
    // Stopping makes XML_Parse report an error, which is why Take looks at strReason before it
    // looks at the parser's status.
    XML_StopParser(parser, XML_FALSE);
  }
  // Version 1.3 and every 2.x carry ChecksumType and the renamed fields. Version 1.2 uses
  // BmapFileSHA1 and the sha1 attribute; 1.4 uses BmapFileChecksum and chksum.
  bool ChecksumTypeField() const { return nMajor > 1 || nMinor >= 3; }
  const char* FileChecksumName() const { return ChecksumTypeField() ? "BmapFileChecksum" : "BmapFileSHA1"; }
  const char* RangeChecksumName() const { return ChecksumTypeField() ? "chksum" : "sha1"; }
};

bool ParseVersion(const char* pszVersion, unsigned& nMajor, unsigned& nMinor) {
  const std::string str = pszVersion;
  const auto nDot = str.find('.');
  if (nDot == std::string::npos) return false;
  const auto major = Number(str.substr(0, nDot));
  const auto minor = Number(str.substr(nDot + 1));
  // Both parts must be bare digits, so "1.4" gives 1 and 4, while "1.4.0" or "1" is refused. The
  // 1000 cap keeps the casts to unsigned exact.
  if (!major || !minor || *major > 1000 || *minor > 1000) return false;
  nMajor = static_cast<unsigned>(*major);
  nMinor = static_cast<unsigned>(*minor);
  return true;
}

void StartRoot(MapParse& parse, const XML_Char* pszName, const XML_Char** attributes) {
  if (std::string(pszName) != "bmap") return parse.Refuse(Why(200, "BLOCKMAP_NOT_BMAP"));
  const char* pszVersion = nullptr;
  for (int i = 0; attributes[i] != nullptr; i += 2)
    if (std::string(attributes[i]) == "version") pszVersion = attributes[i + 1];
  if (pszVersion == nullptr) return parse.Refuse(Why(201, "BLOCKMAP_NO_VERSION"));
  if (!ParseVersion(pszVersion, parse.nMajor, parse.nMinor))
    return parse.Refuse(Why(202, "BLOCKMAP_VERSION_NOT_NUMBER", {pszVersion}));
  // Accepted versions run from 1.2 through any 2.x.
  if (parse.nMajor > 2)
    return parse.Refuse(Why(203, "BLOCKMAP_VERSION_NEWER", {pszVersion}));
  if (parse.nMajor < 1 || (parse.nMajor == 1 && parse.nMinor < 2))
    return parse.Refuse(Why(204, "BLOCKMAP_VERSION_OLDER", {pszVersion}));
}

void StartRange(MapParse& parse, const XML_Char** attributes) {
  parse.strElement = "Range";
  parse.strText.clear();
  // Reset for each Range. An attribute named for the other version's checksum is ignored.
  parse.bRangeDigest = false;
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (std::string(attributes[i]) != parse.RangeChecksumName()) continue;
    parse.bRangeDigest = true;
    parse.strRangeDigest = Trimmed(attributes[i + 1]);
  }
}

bool IsField(const std::string& strName) {
  return strName == "ImageSize" || strName == "BlockSize" || strName == "BlocksCount" ||
         strName == "MappedBlocksCount" || strName == "ChecksumType" || strName == "BmapFileChecksum" ||
         strName == "BmapFileSHA1";
}

void XMLCALL OnStart(void* pUser, const XML_Char* pszName, const XML_Char** attributes) {
  auto& parse = *static_cast<MapParse*>(pUser);
  ++parse.nDepth;
  const std::string strName = pszName;
  if (parse.nDepth == 1) return StartRoot(parse, pszName, attributes);
  // A field or Range holds text only, so any element inside one is refused.
  if (!parse.strElement.empty())
    return parse.Refuse(Why(205, "BLOCKMAP_ELEMENT_IN_FIELD", {parse.strElement, strName}));
  if (parse.nDepth == 3 && parse.bInBlockMap) {
    if (strName != "Range") return parse.Refuse(Why(206, "BLOCKMAP_NOT_RANGE", {strName}));
    return StartRange(parse, attributes);
  }
  // Elements deeper than 2 outside BlockMap are ignored, and so is their text, since strElement
  // stays empty.
  if (parse.nDepth != 2) return;
  if (strName == "BlockMap") {
    if (parse.bBlockMap) return parse.Refuse(Why(207, "BLOCKMAP_TWO_BLOCKMAPS"));
    parse.bBlockMap = true;
    parse.bInBlockMap = true;
    return;
  }
  if (!IsField(strName)) return;  // later minor versions may add fields; they change nothing read here
  if (strName == "ChecksumType" && !parse.ChecksumTypeField())
    return parse.Refuse(Why(208, "BLOCKMAP_TYPE_TOO_EARLY",
                            {std::to_string(parse.nMajor) + "." + std::to_string(parse.nMinor)}));
  parse.strElement = strName;
  parse.strText.clear();
  if (strName == parse.FileChecksumName()) {
    const auto nAt = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parse.parser));
    // In a start handler, the current byte index is where the start tag begins; adding the tag's
    // byte count gives the first byte of the field's content.
    parse.nChecksumStart = nAt + static_cast<std::uint64_t>(XML_GetCurrentByteCount(parse.parser));
  }
}

void SetOnce(MapParse& parse, std::optional<std::uint64_t>& field, const std::string& strName) {
  if (field) return parse.Refuse(Why(209, "BLOCKMAP_FIELD_TWICE", {strName}));
  const std::string strValue = Trimmed(parse.strText);
  field = Number(strValue);
  // The field is left empty on a bad number, but parsing has stopped by then.
  if (!field) parse.Refuse(Why(210, "BLOCKMAP_FIELD_NOT_NUMBER", {strName, strValue}));
}

void EndRange(MapParse& parse) {
  const std::string strValue = Trimmed(parse.strText);
  const auto nDash = strValue.find('-');
  const auto first = Number(Trimmed(strValue.substr(0, nDash)));
  // A range is either "first-last" or a single block, with blanks allowed around each number: "10
  // - 20" gives 10 to 20, and "7" gives 7 to 7.
  const auto last = nDash == std::string::npos ? first : Number(Trimmed(strValue.substr(nDash + 1)));
  if (!first || !last) return parse.Refuse(Why(211, "BLOCKMAP_RANGE_FORM", {strValue}));
  if (*last < *first) return parse.Refuse(Why(212, "BLOCKMAP_RANGE_BACKWARDS", {strValue}));
  // After a range 0-9, a range 10-12 is accepted but 9-12 is refused: ranges must rise and share
  // no block.
  if (!parse.ranges.empty() && *first <= parse.ranges.back().nLast)
    return parse.Refuse(Why(213, "BLOCKMAP_RANGE_OVERLAPS", {strValue}));
  parse.ranges.push_back({*first, *last, parse.bRangeDigest, parse.strRangeDigest});
}

void XMLCALL OnEnd(void* pUser, const XML_Char* pszName) {
  auto& parse = *static_cast<MapParse*>(pUser);
  // Depth is lowered first, so BlockMap's closing tag is met at depth 1.
  --parse.nDepth;
  const std::string strName = pszName;
  if (parse.nDepth == 1 && strName == "BlockMap") parse.bInBlockMap = false;
  // Only the end of the element being gathered acts here; unknown fields end at this line.
  if (parse.strElement.empty() || strName != parse.strElement) return;
  parse.strElement.clear();
  if (strName == "Range") return EndRange(parse);
  if (strName == "ImageSize") return SetOnce(parse, parse.nImageSize, strName);
  if (strName == "BlockSize") return SetOnce(parse, parse.nBlockSize, strName);
  if (strName == "BlocksCount") return SetOnce(parse, parse.nBlocksCount, strName);
  if (strName == "MappedBlocksCount") return SetOnce(parse, parse.nMappedBlocks, strName);
  if (strName == "ChecksumType") {
    if (parse.strChecksumType) return parse.Refuse(Why(209, "BLOCKMAP_FIELD_TWICE", {strName}));
    parse.strChecksumType = Trimmed(parse.strText);
    return;
  }
  if (strName != parse.FileChecksumName()) return;
  if (parse.strFileChecksum) return parse.Refuse(Why(209, "BLOCKMAP_FIELD_TWICE", {strName}));
  parse.strFileChecksum = Trimmed(parse.strText);
  // In an end handler, the byte index is where the end tag begins, which is where the content
  // ends.
  parse.nChecksumEnd = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parse.parser));
}

void XMLCALL OnText(void* pUser, const XML_Char* pText, int nLength) {
  auto& parse = *static_cast<MapParse*>(pUser);
  // Expat may hand one text over in several pieces, so the pieces are appended.
  if (!parse.strElement.empty()) parse.strText.append(pText, static_cast<std::size_t>(nLength));
}

// The map file's text with the value of its own checksum written as ASCII
// zeros, as the checksum was taken; nothing when the value does not stand
// in the file as it was parsed (written with entities, say).
std::optional<std::string> ZeroedChecksum(const std::string& strText, const MapParse& parse) {
  if (parse.nChecksumEnd < parse.nChecksumStart || parse.nChecksumEnd > strText.size()) return std::nullopt;
  const std::string strContent =
      strText.substr(parse.nChecksumStart, parse.nChecksumEnd - parse.nChecksumStart);
  const auto nValue = strContent.find(*parse.strFileChecksum);
  // The raw content must read as the parsed value with at most blanks around it. nValue then
  // points at the value, and only the value's own bytes are overwritten; the blanks stay.
  if (nValue == std::string::npos || Trimmed(strContent) != *parse.strFileChecksum) return std::nullopt;
  std::string strZeroed = strText;
  std::fill_n(strZeroed.begin() + static_cast<std::ptrdiff_t>(parse.nChecksumStart + nValue),
              parse.strFileChecksum->size(), '0');
  return strZeroed;
}

bool Hash(CBlockMap::Checksum checksum, const std::string& strData, std::array<std::uint8_t, 32>& digest) {
  unsigned nLength = 0;
  // The length written to nLength is not needed, because DigestBytes gives the length for each
  // checksum type.
  return EVP_Digest(strData.data(), strData.size(), digest.data(), &nLength, DigestOf(checksum), nullptr) == 1;
}

// Closes a file of the seam when it goes.
struct HeldFile {
  DeviceSeam& seam;
  OsHandle hFile;
  ~HeldFile() { seam.Close(hFile); }
};

}  // namespace

// 20 bytes for SHA-1 and 32 for SHA-256; ParseDigest expects twice as many hex characters.
std::size_t DigestBytes(CBlockMap::Checksum checksum) { return checksum == CBlockMap::Checksum::Sha1 ? 20 : 32; }

CBlockMap CBlockMap::Covering(std::uint64_t nImageSize, std::uint64_t nBlockSize, const std::vector<Range>& spans) {
  CBlockMap map;
  map.m_nImageSize = nImageSize;
  map.m_nBlockSize = nBlockSize;
  // Rounds up, and divides by nBlockSize, which must therefore be nonzero.
  map.m_nBlocksCount = (nImageSize + nBlockSize - 1) / nBlockSize;
  for (const Range& span : spans) {
    if (span.nBytes == 0 || span.nOffset >= nImageSize) continue;
    const std::uint64_t nStart = span.nOffset / nBlockSize * nBlockSize;
    const std::uint64_t nEnd = std::min(nImageSize, span.nOffset + span.nBytes);
    const std::uint64_t nStop = std::min(nImageSize, (nEnd + nBlockSize - 1) / nBlockSize * nBlockSize);
    // Spans are widened to whole blocks, clipped to the image, and merged with the previous range
    // when they start at or before its end. With 4096-byte blocks and a 10000-byte image, span
    // 5000+100 gives 4096..8192. Span 9000+5000 then ends at 10000 and starts at 8192, so it
    // merges, and the range becomes offset 4096 with 5904 bytes.
    if (!map.m_ranges.empty() && nStart <= map.m_ranges.back().nOffset + map.m_ranges.back().nBytes) {
      Range& last = map.m_ranges.back();
      last.nBytes = std::max(last.nBytes, nStop - last.nOffset);
      continue;
    }
    Range range;
    range.nOffset = nStart;
    range.nBytes = nStop - nStart;
    map.m_ranges.push_back(range);
  }
  for (const Range& range : map.m_ranges) {
    // In that example, 5904 bytes count as two mapped blocks, since the clipped tail counts as a
    // whole block.
    map.m_nMappedBlocks += (range.nBytes + nBlockSize - 1) / nBlockSize;
    map.m_nMappedBytes += range.nBytes;
  }
  return map;
}

void CBlockMap::SetDigest(std::size_t nRange, const std::array<std::uint8_t, 32>& digest) {
  m_ranges[nRange].bHasDigest = true;
  m_ranges[nRange].digest = digest;
}

std::string CBlockMap::Read(const std::string& strPath, DeviceSeam& seam) {
  OsHandle hFile = NO_HANDLE;
  if (const int nError = seam.OpenFile(strPath, FileMode::ReadExisting, hFile); nError != 0)
    return Why(231, "BLOCKMAP_CANNOT_OPEN", {seam.ErrorText(nError)});
  const HeldFile held{seam, hFile};
  std::uint64_t nFileBytes = 0;
  if (const int nError = seam.GetFileSize(hFile, nFileBytes); nError != 0)
    return Why(232, "BLOCKMAP_CANNOT_READ", {seam.ErrorText(nError)});
  if (nFileBytes > MAX_FILE_BYTES) return Why(230, "BLOCKMAP_TOO_LARGE_BYTES", {NumberText(nFileBytes)});
  // Sized from the reported file size, but the loop reads on until end of file, so a file that
  // grew or shrank meanwhile is still read in full.
  std::string strText(static_cast<std::size_t>(nFileBytes), '\0');
  std::size_t nHave = 0;
  for (;;) {
    // Grows by 64 KiB at a time but never past MAX_FILE_BYTES + 1, so one byte beyond the limit is
    // enough to show the file is too large.
    if (nHave == strText.size()) strText.resize(std::min<std::uint64_t>(MAX_FILE_BYTES + 1, nHave + 65536));
    std::size_t nDone = 0;
    if (const int nError = seam.ReadFile(hFile, strText.data() + nHave, strText.size() - nHave, nDone); nError != 0)
      return Why(232, "BLOCKMAP_CANNOT_READ", {seam.ErrorText(nError)});
    if (nDone == 0) break;
    nHave += nDone;
    if (nHave > MAX_FILE_BYTES) return Why(229, "BLOCKMAP_TOO_LARGE");
  }
  strText.resize(nHave);
  return Parse(strText);
}

std::string CBlockMap::Parse(const std::string& strText) {
  CBlockMap map;
  std::string strWhy = map.Take(strText);
  *this = strWhy.empty() ? std::move(map) : CBlockMap();
  return strWhy;
}

std::string CBlockMap::Take(const std::string& strText) {
  MapParse parse;
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                          &XML_ParserFree);
  if (!parser) return Why(228, "BLOCKMAP_NO_MEMORY");
  parse.parser = parser.get();
  XML_SetUserData(parser.get(), &parse);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  // Checked before the size is cast to int for XML_Parse.
  if (strText.size() > MAX_FILE_BYTES) return Why(229, "BLOCKMAP_TOO_LARGE");
  // The whole text is parsed in one call, marked final.
  const auto status = XML_Parse(parser.get(), strText.data(), static_cast<int>(strText.size()), XML_TRUE);
  if (!parse.strReason.empty()) return parse.strReason;
  if (status != XML_STATUS_OK)
    return Why(227, "BLOCKMAP_NOT_XML",
               {NumberText(XML_GetCurrentLineNumber(parser.get())), XML_ErrorString(XML_GetErrorCode(parser.get()))});
  // All four counts are required in every version.
  for (const auto& [field, pszName] : {std::pair{&parse.nImageSize, "ImageSize"}, {&parse.nBlockSize, "BlockSize"},
                                       {&parse.nBlocksCount, "BlocksCount"}, {&parse.nMappedBlocks, "MappedBlocksCount"}})
    if (!*field) return Why(214, "BLOCKMAP_FIELD_MISSING", {pszName});
  if (!parse.bBlockMap) return Why(215, "BLOCKMAP_NO_BLOCKMAP");
  if (!parse.strFileChecksum) return Why(214, "BLOCKMAP_FIELD_MISSING", {parse.FileChecksumName()});

  m_checksum = Checksum::Sha1;
  // Before 1.3, SHA-1 is the only checksum. From 1.3 on, ChecksumType must be present and must
  // name sha1 or sha256.
  if (parse.ChecksumTypeField()) {
    if (!parse.strChecksumType) return Why(214, "BLOCKMAP_FIELD_MISSING", {"ChecksumType"});
    if (*parse.strChecksumType == "sha256") m_checksum = Checksum::Sha256;
    else if (*parse.strChecksumType != "sha1")
      return Why(216, "BLOCKMAP_CHECKSUM_TYPE", {*parse.strChecksumType});
  }
  const std::size_t nDigestBytes = DigestBytes(m_checksum);

  std::array<std::uint8_t, 32> fileDigest{};
  if (!ParseDigest(*parse.strFileChecksum, nDigestBytes, fileDigest))
    return Why(217, "BLOCKMAP_OWN_CHECKSUM_FORM", {*parse.strFileChecksum, NumberText(nDigestBytes * 2)});
  // The map's own checksum is verified before any of its numbers is used.
  const auto strZeroed = ZeroedChecksum(strText, parse);
  if (!strZeroed) return Why(218, "BLOCKMAP_OWN_CHECKSUM_ENTITY", {parse.FileChecksumName()});
  std::array<std::uint8_t, 32> actual{};
  if (!Hash(m_checksum, *strZeroed, actual)) return Why(219, "BLOCKMAP_CHECKSUM_UNCOMPUTED");
  if (!std::equal(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(nDigestBytes), fileDigest.begin()))
    return Why(220, "BLOCKMAP_OWN_CHECKSUM_WRONG");

  m_nImageSize = *parse.nImageSize;
  m_nBlockSize = *parse.nBlockSize;
  m_nBlocksCount = *parse.nBlocksCount;
  m_nMappedBlocks = *parse.nMappedBlocks;
  if (m_nImageSize > MAX_IMAGE_SIZE) return Why(221, "BLOCKMAP_IMAGE_SIZE_RANGE", {NumberText(m_nImageSize)});
  // Block sizes run from 512 bytes to 1 GiB in steps of 512. Together with the image size cap,
  // this keeps (nLast + 1) * m_nBlockSize below under 2^62 + 2^30, so it cannot overflow.
  if (m_nBlockSize == 0 || m_nBlockSize % SECTOR_BYTES != 0 || m_nBlockSize > (1u << 30))
    return Why(222, "BLOCKMAP_BLOCK_SIZE_RANGE", {NumberText(m_nBlockSize)});
  // The blocks needed are the image size over the block size, rounded up: a 10000-byte image with
  // 4096-byte blocks needs 3.
  const std::uint64_t nBlocksNeeded = m_nImageSize / m_nBlockSize + (m_nImageSize % m_nBlockSize != 0 ? 1 : 0);
  if (m_nBlocksCount != nBlocksNeeded)
    return Why(223, "BLOCKMAP_BLOCKS_COUNT",
               {NumberText(m_nBlocksCount), NumberText(nBlocksNeeded), NumberText(m_nBlockSize)});

  std::uint64_t nMapped = 0;
  m_ranges.reserve(parse.ranges.size());
  for (const auto& range : parse.ranges) {
    const std::string strRange = NumberText(range.nFirst) + "-" + NumberText(range.nLast);
    if (range.nLast >= m_nBlocksCount)
      return Why(224, "BLOCKMAP_RANGE_PAST_END", {strRange, NumberText(m_nBlocksCount - 1)});
    Range mapped;
    mapped.nOffset = range.nFirst * m_nBlockSize;
    // The last block is clipped to the image: in that example, range 2-2 gives offset 8192 and
    // 1808 bytes.
    mapped.nBytes = std::min(m_nImageSize, (range.nLast + 1) * m_nBlockSize) - mapped.nOffset;
    mapped.bHasDigest = range.bDigest;
    if (range.bDigest && !ParseDigest(range.strDigest, nDigestBytes, mapped.digest))
      return Why(225, "BLOCKMAP_RANGE_CHECKSUM_FORM", {strRange, NumberText(nDigestBytes * 2)});
    // Counted in blocks, so the total can be compared with MappedBlocksCount below.
    nMapped += range.nLast - range.nFirst + 1;
    m_nMappedBytes += mapped.nBytes;
    m_ranges.push_back(mapped);
  }
  if (nMapped != m_nMappedBlocks)
    return Why(226, "BLOCKMAP_MAPPED_COUNT", {NumberText(m_nMappedBlocks), NumberText(nMapped)});
  return {};
}
