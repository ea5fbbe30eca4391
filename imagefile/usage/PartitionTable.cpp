#include "imagefile/usage/PartitionTable.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/FillText.h"
#include "app/Messages.h"
#include "imagefile/LittleEndian.h"
#include "imagefile/usage/SectorsText.h"

namespace {

constexpr std::size_t MBR_ENTRIES = 446;
constexpr std::size_t MBR_ENTRY_BYTES = 16;
// Logical partitions followed in an extended one: more than any system
// makes, few enough that a chain of EBRs that loops ends quickly.
constexpr int MAX_LOGICAL = 256;
// GPT entries taken: the usual array holds 128; a header asking for more
// than this, or for entries larger than MAX_GPT_ENTRY_BYTES, is damaged.
constexpr std::uint32_t MAX_GPT_ENTRIES = 1024;
constexpr std::uint32_t MAX_GPT_ENTRY_BYTES = 1024;
constexpr std::uint32_t GPT_HEADER_MIN_BYTES = 92;

bool IsExtendedType(std::uint8_t nType) { return nType == 0x05 || nType == 0x0F || nType == 0x85; }

// Why a partition that shares sectors with partition nNumber is mapped whole.
std::string OverlapText(int nNumber) {
  return FillText(LoadMessage(257, "USAGE_OVERLAPS_PARTITION"), {PartitionText(nNumber)});
}

// The disk's reads of whole sectors, with the sector count of the disk.
class CSectorReader {
public:
  CSectorReader(const DiskReadFn& read, std::uint64_t nDiskBytes, std::uint32_t nBps)
      : m_read(read), m_nBps(nBps), m_nSectors(nDiskBytes / nBps) {}

  std::uint32_t Bps() const { return m_nBps; }
  std::uint64_t Sectors() const { return m_nSectors; }
  // nCount sectors from nFirst into data; the caller has checked that they
  // lie on the disk.
  int Read(std::uint64_t nFirst, std::uint64_t nCount, std::vector<std::uint8_t>& data) const {
    data.assign(nCount * m_nBps, 0);
    return m_read(nFirst * m_nBps, data.data(), data.size());
  }

private:
  const DiskReadFn& m_read;
  std::uint32_t m_nBps;
  std::uint64_t m_nSectors;
};

// Sectors [nFirst, nFirst + nCount) of the disk as a range of bytes, cut at
// the disk's end.
CUsedRange SectorRange(const CSectorReader& disk, std::uint64_t nFirst, std::uint64_t nCount) {
  if (nFirst >= disk.Sectors()) return {};
  nCount = std::min(nCount, disk.Sectors() - nFirst);
  return {nFirst * disk.Bps(), nCount * disk.Bps()};
}

// Adds the partition of sectors [nFirst, nFirst + nCount) to the table,
// cut at the disk's end (and then mapped whole); one that begins beyond the
// disk holds nothing of it and gets only a note.
void AddPartition(CPartitionTable& table, const CSectorReader& disk, int nNumber, std::uint64_t nFirst,
                  std::uint64_t nCount, std::string strWhole) {
  const std::uint64_t nBps = disk.Bps();
  if (nFirst >= disk.Sectors()) {
    table.notes.push_back(PartitionText(nNumber) + " (" + SectorsFromTo(nFirst, nFirst + nCount - 1) +
                          "): begins beyond the end of the disk (" + std::to_string(disk.Sectors()) +
                          " sectors); nothing of it to map");
    return;
  }
  if (nCount > disk.Sectors() - nFirst) {
    if (strWhole.empty())
      strWhole = FillText(LoadMessage(259, "USAGE_PAST_DISK_END"),
                          {std::to_string(disk.Sectors()), std::to_string(nFirst + nCount - 1)});
    nCount = disk.Sectors() - nFirst;
  }
  table.partitions.push_back({nNumber, nFirst * nBps, nCount * nBps, std::move(strWhole)});
}

// Partitions that share sectors cannot both be what their file systems
// say: both are mapped whole.
void MarkOverlaps(CPartitionTable& table) {
  auto& parts = table.partitions;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      const bool bApart = parts[i].nFirstByte + parts[i].nBytes <= parts[j].nFirstByte ||
                          parts[j].nFirstByte + parts[j].nBytes <= parts[i].nFirstByte;
      if (bApart) continue;
      if (parts[i].strWhole.empty()) parts[i].strWhole = OverlapText(parts[j].nNumber);
      if (parts[j].strWhole.empty()) parts[j].strWhole = OverlapText(parts[i].nNumber);
    }
  }
}

// A partition that covers the table's own sectors is not what a tool
// would make: it is mapped whole.
void MarkOverTable(CPartitionTable& table, const CUsedRange& tableArea, const std::string& strWhat) {
  for (auto& part : table.partitions) {
    const bool bApart = part.nFirstByte + part.nBytes <= tableArea.nOffset ||
                        tableArea.nOffset + tableArea.nBytes <= part.nFirstByte;
    if (!bApart && part.strWhole.empty()) part.strWhole = FillText(LoadMessage(258, "USAGE_OVERLAPS_TABLE"), {strWhat});
  }
}

// The sectors before the first partition: besides the table they hold the
// boot loaders of many boards' cards (at a fixed offset, outside any
// partition), which a copy of the card must keep to boot.
void AddLeadingGap(CPartitionTable& table) {
  if (table.partitions.empty()) return;
  std::uint64_t nFirst = table.partitions.front().nFirstByte;
  for (const auto& part : table.partitions) nFirst = std::min(nFirst, part.nFirstByte);
  table.areas.push_back({0, nFirst});
}

struct MbrEntry {
  std::uint8_t nStatus;
  std::uint8_t nType;
  std::uint32_t nFirst;
  std::uint32_t nCount;
};

MbrEntry MbrEntryAt(const std::vector<std::uint8_t>& sector, int nIndex) {
  const std::uint8_t* p = sector.data() + MBR_ENTRIES + nIndex * MBR_ENTRY_BYTES;
  return {p[0], p[4], Le32(p + 8), Le32(p + 12)};
}

bool HasBootSignature(const std::vector<std::uint8_t>& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Follows the chain of EBRs of the extended partition of sectors
// [nStart, nStart + nCount): each EBR's sector is table area, each logical
// partition numbered from 5. A chain that cannot be followed to its end
// leaves the whole extended partition mapped.
int ReadExtended(const CSectorReader& disk, std::uint64_t nStart, std::uint64_t nCount, CPartitionTable& table) {
  const std::uint64_t nEnd = nStart + nCount;
  const auto extended = SectorRange(disk, nStart, nCount);
  std::string strDamage;
  std::set<std::uint64_t> visited;
  std::uint64_t nEbr = nStart;
  int nNumber = 5;
  std::vector<std::uint8_t> sector;
  while (strDamage.empty()) {
    if (nEbr >= nEnd || nEbr >= disk.Sectors()) {
      strDamage = "an EBR at sector " + std::to_string(nEbr) + " lies outside the extended partition or the disk";
      break;
    }
    if (!visited.insert(nEbr).second || nNumber - 5 >= MAX_LOGICAL) {
      strDamage = "the chain of EBRs loops or holds more than " + std::to_string(MAX_LOGICAL) + " partitions";
      break;
    }
    if (const int nError = disk.Read(nEbr, 1, sector)) return nError;
    table.areas.push_back(SectorRange(disk, nEbr, 1));
    if (!HasBootSignature(sector)) {
      strDamage = "the EBR at sector " + std::to_string(nEbr) + " has no boot signature";
      break;
    }
    const MbrEntry logical = MbrEntryAt(sector, 0);
    if (logical.nCount != 0) {
      const std::uint64_t nFirst = nEbr + logical.nFirst;
      std::string strWhole;
      if (logical.nFirst == 0 || nFirst + logical.nCount > nEnd)
        strWhole = "lies outside its extended partition (sectors " + std::to_string(nStart) + "-" +
                   std::to_string(nEnd - 1) + ")";
      AddPartition(table, disk, nNumber, nFirst, logical.nCount, std::move(strWhole));
    }
    ++nNumber;
    const MbrEntry next = MbrEntryAt(sector, 1);
    if (!IsExtendedType(next.nType) || next.nCount == 0) break;
    nEbr = nStart + next.nFirst;
  }
  if (!strDamage.empty()) {
    table.areas.push_back(extended);
    table.notes.push_back(
        MappedWholeText("extended partition (" + SectorsText(extended.nOffset, extended.nBytes, disk.Bps()) + ")",
                        strDamage));
  }
  return 0;
}

// The MBR in sector: its primary partitions and the logical ones of an
// extended partition.
int ReadMbr(const CSectorReader& disk, const std::vector<std::uint8_t>& sector, CPartitionTable& table) {
  table.kind = CPartitionTable::Kind::eMbr;
  table.areas.push_back(SectorRange(disk, 0, 1));
  bool bExtendedSeen = false;
  for (int i = 0; i < 4; ++i) {
    const MbrEntry entry = MbrEntryAt(sector, i);
    // An entry with sectors is a partition whatever its type, as the
    // system takes it (type 0 included).
    if (entry.nCount == 0) continue;
    if (!IsExtendedType(entry.nType)) {
      AddPartition(table, disk, i + 1, entry.nFirst, entry.nCount, "");
      continue;
    }
    const auto extended = SectorRange(disk, entry.nFirst, entry.nCount);
    if (bExtendedSeen || entry.nFirst == 0) {
      // A second extended partition, or one over the MBR: not a table a
      // system would follow, so its sectors are kept whole.
      table.areas.push_back(extended);
      table.notes.push_back("extended partition " + std::to_string(i + 1) + " (" +
                            SectorsText(extended.nOffset, extended.nBytes, disk.Bps()) +
                            "): a second extended partition or one over the MBR; mapped whole");
      continue;
    }
    bExtendedSeen = true;
    if (const int nError = ReadExtended(disk, entry.nFirst, entry.nCount, table)) return nError;
  }
  MarkOverlaps(table);
  MarkOverTable(table, table.areas.front(), "MBR");
  AddLeadingGap(table);
  return 0;
}

struct GptHeader {
  std::uint64_t nMyLba = 0;
  std::uint64_t nAlternateLba = 0;
  std::uint64_t nFirstUsable = 0;
  std::uint64_t nLastUsable = 0;
  std::uint64_t nEntriesLba = 0;
  std::uint32_t nEntries = 0;
  std::uint32_t nEntryBytes = 0;
  std::uint64_t nEntrySectors = 0;
  std::vector<std::uint8_t> entries;
};

// Reads and checks the GPT header at sector nLba and its entries. Empty
// when both are sound, else why not; nError holds a failed read's code.
std::string ReadGptHeader(const CSectorReader& disk, std::uint64_t nLba, GptHeader& header, int& nError) {
  nError = 0;
  if (nLba < 1 || nLba >= disk.Sectors()) return "its sector " + std::to_string(nLba) + " is not on the disk";
  std::vector<std::uint8_t> sector;
  if ((nError = disk.Read(nLba, 1, sector))) return "unread";
  if (std::memcmp(sector.data(), "EFI PART", 8) != 0) return "no GPT signature";
  const std::uint32_t nHeaderBytes = Le32(&sector[12]);
  if (nHeaderBytes < GPT_HEADER_MIN_BYTES || nHeaderBytes > disk.Bps()) return "header size out of range";
  const std::uint32_t nCrc = Le32(&sector[16]);
  std::memset(&sector[16], 0, 4);
  if (crc32(0, sector.data(), nHeaderBytes) != nCrc) return "header CRC-32 does not match";
  header.nMyLba = Le64(&sector[24]);
  header.nAlternateLba = Le64(&sector[32]);
  header.nFirstUsable = Le64(&sector[40]);
  header.nLastUsable = Le64(&sector[48]);
  header.nEntriesLba = Le64(&sector[72]);
  header.nEntries = Le32(&sector[80]);
  header.nEntryBytes = Le32(&sector[84]);
  const std::uint32_t nEntriesCrc = Le32(&sector[88]);
  if (header.nMyLba != nLba) return "header names another sector as its own";
  if (header.nFirstUsable > header.nLastUsable || header.nLastUsable >= disk.Sectors())
    return "usable sectors out of range";
  if (header.nEntries > MAX_GPT_ENTRIES) return "more than " + std::to_string(MAX_GPT_ENTRIES) + " entries";
  const bool bEntrySize = header.nEntryBytes >= 128 && header.nEntryBytes <= MAX_GPT_ENTRY_BYTES &&
                          (header.nEntryBytes & (header.nEntryBytes - 1)) == 0;
  if (!bEntrySize) return "entry size out of range";
  const std::uint64_t nArrayBytes = std::uint64_t{header.nEntries} * header.nEntryBytes;
  header.nEntrySectors = (nArrayBytes + disk.Bps() - 1) / disk.Bps();
  // The entries lie on the disk, outside the usable sectors and apart from
  // the header.
  const std::uint64_t nEntriesEnd = header.nEntriesLba + header.nEntrySectors;
  const bool bEntriesPlace = header.nEntriesLba >= 1 && header.nEntriesLba < disk.Sectors() &&
                             header.nEntrySectors <= disk.Sectors() - header.nEntriesLba &&
                             (nEntriesEnd <= header.nFirstUsable || header.nEntriesLba > header.nLastUsable) &&
                             (nLba < header.nEntriesLba || nLba >= nEntriesEnd);
  if (!bEntriesPlace) return "entries out of place";
  if ((nError = disk.Read(header.nEntriesLba, header.nEntrySectors, header.entries))) return "unread";
  header.entries.resize(nArrayBytes);
  if (crc32(0, header.entries.data(), static_cast<uInt>(nArrayBytes)) != nEntriesCrc)
    return "entries CRC-32 does not match";
  return "";
}

void AddGptPartitions(const CSectorReader& disk, const GptHeader& header, CPartitionTable& table) {
  for (std::uint32_t i = 0; i < header.nEntries; ++i) {
    const std::uint8_t* p = header.entries.data() + std::size_t{i} * header.nEntryBytes;
    static const std::uint8_t unused[16] = {};
    if (std::memcmp(p, unused, 16) == 0) continue;
    const int nNumber = static_cast<int>(i) + 1;
    const std::uint64_t nFirst = Le64(p + 32);
    const std::uint64_t nLast = Le64(p + 40);
    if (nFirst > nLast) {
      table.notes.push_back(PartitionText(nNumber) + ": ends (sector " + std::to_string(nLast) +
                            ") before it begins (sector " + std::to_string(nFirst) + "); nothing of it to map");
      continue;
    }
    std::string strWhole;
    if (nFirst < header.nFirstUsable || nLast > header.nLastUsable)
      strWhole = "lies outside the usable sectors of the GPT (" + std::to_string(header.nFirstUsable) + "-" +
                 std::to_string(header.nLastUsable) + ")";
    // nLast - nFirst + 1 cannot wrap but for a partition of 2^64 sectors,
    // which no disk holds: cut to what the disk can hold.
    const std::uint64_t nCount = nLast - nFirst == UINT64_MAX ? UINT64_MAX : nLast - nFirst + 1;
    AddPartition(table, disk, nNumber, nFirst, nCount, std::move(strWhole));
  }
}

// The GPT a protective MBR leads to: the primary header at sector 1, else
// the backup at the disk's last sector. The areas are the sectors before
// the first usable one and those after the last usable one up to the backup
// header (both hold the headers and their entries).
int ReadGpt(const CSectorReader& disk, CPartitionTable& table) {
  table.kind = CPartitionTable::Kind::eGpt;
  GptHeader primary;
  int nError = 0;
  const std::string strPrimary = ReadGptHeader(disk, 1, primary, nError);
  if (nError) return nError;
  GptHeader backup;
  const std::uint64_t nBackupLba = strPrimary.empty() ? primary.nAlternateLba : disk.Sectors() - 1;
  const std::string strBackup = ReadGptHeader(disk, nBackupLba, backup, nError);
  if (nError) return nError;
  const std::uint64_t nDiskBytes = disk.Sectors() * disk.Bps();
  if (!strPrimary.empty() && !strBackup.empty()) {
    table.areas.push_back({0, nDiskBytes});
    table.notes.push_back("GPT: primary header: " + strPrimary + "; backup header: " + strBackup +
                          "; disk mapped whole");
    return 0;
  }
  const GptHeader& used = strPrimary.empty() ? primary : backup;
  if (!strPrimary.empty())
    table.notes.push_back("GPT: primary header: " + strPrimary + "; the backup header's partitions are read");
  table.areas.push_back(SectorRange(disk, 0, used.nFirstUsable));
  if (strBackup.empty()) {
    table.areas.push_back(SectorRange(disk, backup.nEntriesLba, backup.nEntrySectors));
    table.areas.push_back(SectorRange(disk, backup.nMyLba, 1));
  } else {
    // The backup could not be read where the primary says it is: the
    // sectors after the usable ones up to that place (or the disk's end)
    // are kept, whatever they hold.
    const std::uint64_t nAfter = primary.nLastUsable + 1;
    const std::uint64_t nUpTo = std::min(primary.nAlternateLba, disk.Sectors() - 1);
    if (nUpTo >= nAfter) table.areas.push_back(SectorRange(disk, nAfter, nUpTo - nAfter + 1));
    table.notes.push_back("GPT: backup header: " + strBackup + "; the sectors after the usable ones are kept");
  }
  AddGptPartitions(disk, used, table);
  MarkOverlaps(table);
  for (const auto& area : table.areas) MarkOverTable(table, area, "GPT");
  AddLeadingGap(table);
  return 0;
}

}  // namespace

int ReadPartitionTable(const DiskReadFn& read, std::uint64_t nDiskBytes, std::uint32_t nBps, CPartitionTable& table) {
  table = {};
  const CSectorReader disk(read, nDiskBytes, nBps);
  if (nBps < 512 || disk.Sectors() < 1) return 0;
  std::vector<std::uint8_t> sector;
  if (const int nError = disk.Read(0, 1, sector)) return nError;
  if (!HasBootSignature(sector)) return 0;
  bool bAny = false;
  bool bProtective = false;
  for (int i = 0; i < 4; ++i) {
    const MbrEntry entry = MbrEntryAt(sector, i);
    // A status other than these is boot code, not a partition table.
    if (entry.nStatus != 0 && entry.nStatus != 0x80) return 0;
    bAny = bAny || entry.nCount != 0;
    bProtective = bProtective || entry.nType == 0xEE;
  }
  if (bProtective) return ReadGpt(disk, table);
  if (!bAny) return 0;
  return ReadMbr(disk, sector, table);
}
