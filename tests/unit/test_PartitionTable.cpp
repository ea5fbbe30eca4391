// The partition table reader on tables built byte by byte: MBR with
// logical partitions, GPT with its CRCs, and the tables of damaged or
// hostile disks (partitions past the disk or over each other, EBR chains
// that loop, GPT headers that ask for billions of entries), none of which
// may lose a partition's sectors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/UiLanguage.h"
#include "imagefile/usage/DiskUsage.h"
#include "imagefile/usage/PartitionTable.h"
#include "tests/unit/UsageImages.h"

using namespace usage_images;

namespace {

// Bytes per sector unless a test asks for another size; the MBR offsets written by Entry stay
// fixed whatever the size.
constexpr std::uint32_t BPS = 512;
constexpr std::uint64_t DISK_SECTORS = 16384;  // 8 MiB

// Stores n little-endian, the byte order of MBR and GPT fields; for example 0x00010000 at nAt
// gives the bytes 00 00 01 00.
void Put32(std::vector<std::uint8_t>& disk, std::uint64_t nAt, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) disk[nAt + i] = static_cast<std::uint8_t>(n >> (8 * i));
}
void Put64(std::vector<std::uint8_t>& disk, std::uint64_t nAt, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) disk[nAt + i] = static_cast<std::uint8_t>(n >> (8 * i));
}

// A disk of zeros on which a test writes a table.
struct CraftedDisk {
  // The defaults give 16384 sectors of 512 bytes; the 4096-byte tests use 2048 sectors, so every
  // disk here is 8 MiB.
  explicit CraftedDisk(std::uint32_t nSectorBytes = BPS, std::uint64_t nDiskSectors = DISK_SECTORS)
      : nBps(nSectorBytes), nSectors(nDiskSectors), bytes(nDiskSectors * nSectorBytes, 0) {}
  std::uint32_t nBps;
  std::uint64_t nSectors;
  std::vector<std::uint8_t> bytes;

  // Entry i (0-3) of the MBR-like sector at nLba: the sector's signature,
  // and the entry.
  void Entry(std::uint64_t nLba, int i, std::uint8_t nType, std::uint32_t nFirst, std::uint32_t nCount) {
    // Entries use the classic MBR layout: four 16-byte slots start at byte 446 and the 0x55 0xAA
    // signature sits at 510. The status byte at +0 is left zero. nFirst is stored exactly as
    // given, so in an EBR it stays relative, as the reader must interpret it.
    const std::uint64_t nSector = nLba * nBps;
    bytes[nSector + 510] = 0x55;
    bytes[nSector + 511] = 0xAA;
    const std::uint64_t nAt = nSector + 446 + i * 16;
    bytes[nAt + 4] = nType;
    Put32(bytes, nAt + 8, nFirst);
    Put32(bytes, nAt + 12, nCount);
  }

  // First and last LBA of a GPT entry; nLast is inclusive, so {2048, 4095} is 2048 sectors.
  struct GptPart {
    std::uint64_t nFirst;
    std::uint64_t nLast;
  };
  // A GPT header at nLba with its entries at nEntriesLba, both with their
  // CRC-32s.
  void Gpt(std::uint64_t nLba, std::uint64_t nAlternate, std::uint64_t nEntriesLba, std::uint32_t nEntries,
           std::uint32_t nEntryBytes, const std::vector<GptPart>& parts) {
    // The entry array holds 128 entries of 128 bytes, 16384 bytes in all: 32 sectors at 512 bytes
    // per sector, 4 at 4096. The usable sectors then run from 34 to 16350 on the default disk, and
    // from 6 to 2042 on the 4096-byte one.
    const std::uint64_t nEntrySectors = 128 * 128 / nBps;
    const std::uint64_t nFirstUsable = 2 + nEntrySectors;
    const std::uint64_t nLastUsable = nSectors - 2 - nEntrySectors;
    // Entries said to lie beyond the disk are not written.
    const bool bOnDisk = nEntriesLba < nSectors - 128 * 128 / nBps;
    // When the entries lie off the disk, nArray is 0 and the array CRC is written as 0; the damage
    // tests using this pass no parts.
    const std::uint64_t nArray = bOnDisk ? nEntriesLba * nBps : 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Type GUID at +0, unique GUID at +16, first LBA at +32, last LBA at +40. Byte 16 set to i +
      // 1 gives each entry its own unique GUID.
      const std::uint64_t nAt = nArray + i * nEntryBytes;
      bytes[nAt] = 0xAF;  // any type GUID other than zeros
      bytes[nAt + 16] = static_cast<std::uint8_t>(i + 1);
      Put64(bytes, nAt + 32, parts[i].nFirst);
      Put64(bytes, nAt + 40, parts[i].nLast);
    }
    // The array CRC covers nEntries * nEntryBytes, capped at 16384 bytes. So 0xFFFFFFFF entries of
    // 128 bytes still hash 16384 bytes, and a size of 0 hashes nothing.
    const std::uint64_t nArrayBytes = std::min<std::uint64_t>(std::uint64_t{nEntries} * nEntryBytes, 128 * 128);
    const std::uint64_t nHeader = nLba * nBps;
    std::memcpy(&bytes[nHeader], "EFI PART", 8);
    Put32(bytes, nHeader + 8, 0x00010000);
    Put32(bytes, nHeader + 12, 92);
    Put32(bytes, nHeader + 16, 0);
    Put64(bytes, nHeader + 24, nLba);
    Put64(bytes, nHeader + 32, nAlternate);
    Put64(bytes, nHeader + 40, nFirstUsable);
    Put64(bytes, nHeader + 48, nLastUsable);
    Put64(bytes, nHeader + 72, nEntriesLba);
    Put32(bytes, nHeader + 80, nEntries);
    Put32(bytes, nHeader + 84, nEntryBytes);
    const auto nArrayCrc = bOnDisk ? crc32(0, &bytes[nArray], static_cast<uInt>(nArrayBytes)) : 0;
    Put32(bytes, nHeader + 88, static_cast<std::uint32_t>(nArrayCrc));
    // Written last because the 92 bytes it covers include every field above, among them the array
    // CRC at 88.
    Put32(bytes, nHeader + 16, static_cast<std::uint32_t>(crc32(0, &bytes[nHeader], 92)));
  }
  // A protective MBR and a GPT of 128 entries at its usual places.
  void StandardGpt(const std::vector<GptPart>& parts) {
    // Protective MBR: one entry of type 0xEE from sector 1 to the end of the disk.
    Entry(0, 0, 0xEE, 1, static_cast<std::uint32_t>(nSectors - 1));
    Gpt(1, nSectors - 1, 2, 128, 128, parts);
    // The backup header goes in the last sector with its entries just before it. At 512 bytes that
    // is 16351 to 16382 and header 16383; at 4096 bytes it is 2043 to 2046 and header 2047.
    Gpt(nSectors - 1, 1, nSectors - 1 - 128 * 128 / nBps, 128, 128, parts);
  }

  CPartitionTable Read() const {
    CPartitionTable table;
    // A non-zero result fails the test but still returns the table, so the checks that follow
    // still run.
    EXPECT_EQ(ReadPartitionTable(MemoryRead(bytes), bytes.size(), nBps, table), 0);
    return table;
  }
  CDiskUsage Usage() const {
    CDiskUsage usage;
    // Runs the whole search over the in-memory disk, then gives the result to ExpectTidy with the
    // disk's size and sector size before returning it.
    EXPECT_EQ(FindDiskUsage(MemoryRead(bytes), bytes.size(), nBps, usage), 0);
    ExpectTidy(usage, bytes.size(), nBps);
    return usage;
  }
};

// The partition numbered nNumber, or nullptr.
const CPartitionTable::Partition* Find(const CPartitionTable& table, int nNumber) {
  for (const auto& part : table.partitions)
    if (part.nNumber == nNumber) return &part;
  return nullptr;
}

// Whether every sector of [nOffset, nOffset + nBytes) lies in one of the
// table's areas (which may overlap each other).
bool AreasHold(const CPartitionTable& table, std::uint64_t nOffset, std::uint64_t nBytes) {
  // Steps in 512 bytes whatever the sector size, checking the first byte of each step. A 4096-byte
  // sector therefore counts as eight steps, and each step needs just one area to cover it.
  for (std::uint64_t nSector = nOffset; nSector < nOffset + nBytes; nSector += 512) {
    bool bHeld = false;
    for (const auto& area : table.areas) bHeld = bHeld || (area.nOffset <= nSector && nSector < area.nOffset + area.nBytes);
    if (!bHeld) return false;
  }
  return true;
}

// Each note ends in "\n"; no notes give "", so a failure message shows every note in turn.
std::string AllNotes(const std::vector<std::string>& notes) {
  std::string strText;
  for (const auto& strNote : notes) strText += strNote + "\n";
  return strText;
}

TEST(PartitionTable, MbrPrimaryAndLogicalPartitions) {
  CraftedDisk disk;
  disk.Entry(0, 0, 0x0C, 2048, 2048);
  // The extended partition covers sectors 4096 to 12287, and its first EBR is at 4096.
  disk.Entry(0, 1, 0x05, 4096, 8192);
  // EBRs at 4096 and 8192; logical partitions 5 and 6 after each.
  disk.Entry(4096, 0, 0x83, 2048, 1024);
  disk.Entry(4096, 1, 0x05, 4096, 4096);
  disk.Entry(8192, 0, 0x83, 2048, 2048);
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.kind, CPartitionTable::Kind::eMbr);
  EXPECT_TRUE(table.notes.empty()) << AllNotes(table.notes);
  // Three partitions: 1, 5 and 6. The extended partition itself is not counted among them.
  ASSERT_EQ(table.partitions.size(), 3u);
  const auto* p1 = Find(table, 1);
  const auto* p5 = Find(table, 5);
  const auto* p6 = Find(table, 6);
  ASSERT_TRUE(p1 && p5 && p6);
  EXPECT_EQ(p1->nFirstByte, 2048u * BPS);
  EXPECT_EQ(p5->nFirstByte, 6144u * BPS);
  EXPECT_EQ(p5->nBytes, 1024u * BPS);
  EXPECT_EQ(p6->nFirstByte, 10240u * BPS);
  // An empty strWhole means the partition was not marked to be mapped whole.
  for (const auto* part : {p1, p5, p6}) EXPECT_TRUE(part->strWhole.empty()) << part->strWhole;
  // Sectors 1 to 2047 sit between the MBR and partition 1, and they count as table area too.
  EXPECT_TRUE(AreasHold(table, 0, 2048 * BPS)) << "MBR and the sectors before partition 1";
  EXPECT_TRUE(AreasHold(table, 4096 * BPS, BPS)) << "first EBR";
  EXPECT_TRUE(AreasHold(table, 8192 * BPS, BPS)) << "second EBR";
}

// Tables that point past the disk, over each other or over themselves:
// each partition concerned is mapped whole, saying why.
struct MbrDamage {
  const char* pszName;
  // Each row fills the MBR slot of the same index, so row i becomes partition i + 1.
  std::vector<std::array<std::uint32_t, 3>> entries;  // type, first, count
  int nWholeNumber;        // a partition that must be mapped whole
  // The span that must be held, already cut at the disk's end. For PastTheDisk that is 8192 to
  // 16383, or 16384 - 8192 = 8192 sectors, although the entry asks for 65536.
  std::uint64_t nFirst;    // its sectors on the disk
  std::uint64_t nSectors;
  const char* pszWhy;
};

const MbrDamage g_mbrDamages[] = {
    {"PastTheDisk", {{0x0C, 2048, 4096}, {0x83, 8192, 65536}}, 2, 8192, DISK_SECTORS - 8192, "past the end of the disk"},
    {"Overlapping", {{0x0C, 2048, 4096}, {0x83, 4096, 4096}}, 1, 2048, 4096, "overlaps partition 2"},
    {"OverlappingOther", {{0x0C, 2048, 4096}, {0x83, 4096, 4096}}, 2, 4096, 4096, "overlaps partition 1"},
    {"OverTheMbr", {{0x0C, 0, 4096}}, 1, 0, 4096, "overlaps the MBR"},
    {"LargestCounts", {{0x83, 0xFFFFFFFF, 0xFFFFFFFF}, {0x0C, 2048, 0xFFFFFFFF}}, 2, 2048, DISK_SECTORS - 2048,
     "past the end of the disk"},
};

class MbrDamageTest : public ::testing::TestWithParam<MbrDamage> {};

TEST_P(MbrDamageTest, MapsThePartitionWholeAndSaysWhy) {
  const MbrDamage& c = GetParam();
  CraftedDisk disk;
  for (std::size_t i = 0; i < c.entries.size(); ++i)
    disk.Entry(0, static_cast<int>(i), static_cast<std::uint8_t>(c.entries[i][0]), c.entries[i][1], c.entries[i][2]);
  const CDiskUsage usage = disk.Usage();
  EXPECT_TRUE(Holds(usage, c.nFirst * BPS, c.nSectors * BPS));
  // The note must name the partition as "partition N (", so partition 1 cannot match a note about
  // partition 12.
  EXPECT_NE(NotesText(usage).find("partition " + std::to_string(c.nWholeNumber) + " ("), std::string::npos)
      << NotesText(usage);
  EXPECT_NE(NotesText(usage).find(c.pszWhy), std::string::npos) << NotesText(usage);
}

// The name lambda turns each row into a readable test name, such as
// Tables/MbrDamageTest.MapsThePartitionWholeAndSaysWhy/PastTheDisk.
INSTANTIATE_TEST_SUITE_P(Tables, MbrDamageTest, ::testing::ValuesIn(g_mbrDamages),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The system makes a partition of every entry with sectors, whatever its
// type, so its sectors are a partition's, not free space.
TEST(PartitionTable, EntryOfTypeZeroWithSectorsIsAPartition) {
  CraftedDisk disk;
  disk.Entry(0, 0, 0x0C, 2048, 2048);
  disk.Entry(0, 1, 0x00, 4096, 2048);
  disk.Entry(0, 2, 0x05, 8192, 4096);
  // A type-0 logical entry at 8192 + 2048 = 10240 still becomes partition 5, so three partitions
  // are expected: 1, 2 and 5.
  disk.Entry(8192, 0, 0x00, 2048, 1024);
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.partitions.size(), 3u);
  EXPECT_TRUE(Find(table, 2) && Find(table, 2)->nFirstByte == 4096u * BPS);
  EXPECT_TRUE(Find(table, 5) && Find(table, 5)->nFirstByte == 10240u * BPS);
}

TEST(PartitionTable, PartitionBeyondTheDiskIsNotedAndHoldsNothing) {
  CraftedDisk disk;
  disk.Entry(0, 0, 0x0C, 2048, 2048);
  // The entry starts at 16484, wholly past the disk, so no partition is made from it and a note
  // names it.
  disk.Entry(0, 1, 0x83, DISK_SECTORS + 100, 2048);
  const CPartitionTable table = disk.Read();
  EXPECT_EQ(table.partitions.size(), 1u);
  EXPECT_NE(AllNotes(table.notes).find("partition 2"), std::string::npos) << AllNotes(table.notes);
  EXPECT_NE(AllNotes(table.notes).find("beyond the end of the disk"), std::string::npos);
}

TEST(PartitionTable, EbrChainThatLoopsKeepsTheExtendedPartitionWhole) {
  CraftedDisk disk;
  // The extended partition covers sectors 2048 to 10239, and all 8192 of them must stay table
  // area.
  disk.Entry(0, 0, 0x05, 2048, 8192);
  disk.Entry(2048, 0, 0x83, 2048, 1024);
  // The link 4096 is relative to the extended start, so the second EBR is at 6144, and its logical
  // partition starts at 6144 + 1024 = 7168.
  disk.Entry(2048, 1, 0x05, 4096, 2048);
  disk.Entry(6144, 0, 0x83, 1024, 1024);
  disk.Entry(6144, 1, 0x05, 0, 2048);  // back to the first EBR
  const CPartitionTable table = disk.Read();
  EXPECT_TRUE(AreasHold(table, 2048 * BPS, 8192 * BPS));
  EXPECT_NE(AllNotes(table.notes).find("loops"), std::string::npos) << AllNotes(table.notes);
}

TEST(PartitionTable, EbrWithoutSignatureKeepsTheExtendedPartitionWhole) {
  CraftedDisk disk;
  // Type 0x0F is another extended type; its first sector is all zeros, so the EBR lacks 0x55 0xAA.
  disk.Entry(0, 0, 0x0F, 2048, 8192);
  const CPartitionTable table = disk.Read();
  EXPECT_TRUE(AreasHold(table, 2048 * BPS, 8192 * BPS));
  EXPECT_NE(AllNotes(table.notes).find("no boot signature"), std::string::npos) << AllNotes(table.notes);
}

TEST(PartitionTable, LogicalPartitionOutsideItsExtendedOneIsMappedWhole) {
  CraftedDisk disk;
  disk.Entry(0, 0, 0x05, 2048, 2048);
  disk.Entry(2048, 0, 0x83, 1024, 4096);  // runs 3072 sectors beyond the extended partition
  const CPartitionTable table = disk.Read();
  const auto* p5 = Find(table, 5);
  ASSERT_NE(p5, nullptr);
  EXPECT_NE(p5->strWhole.find("outside its extended partition"), std::string::npos) << p5->strWhole;
}

TEST(PartitionTable, BootSectorWithoutPartitionsIsNoTable) {
  CraftedDisk disk;
  // The signature alone with four empty entries makes no table.
  disk.bytes[510] = 0x55;
  disk.bytes[511] = 0xAA;
  EXPECT_EQ(disk.Read().kind, CPartitionTable::Kind::eNone);
  // Boot code where the statuses would be: not a partition table.
  disk.Entry(0, 0, 0x83, 2048, 2048);
  // 0x31 is neither 0x00 nor 0x80 as a status byte, so the sector reads as boot code.
  disk.bytes[446] = 0x31;
  EXPECT_EQ(disk.Read().kind, CPartitionTable::Kind::eNone);
}

TEST(PartitionTable, GptPartitionsAndBothHeadersAreRead) {
  CraftedDisk disk;
  // Entries are inclusive, so partition 2 runs from 4096 to 10239, which is 6144 sectors.
  disk.StandardGpt({{2048, 4095}, {4096, 10239}});
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.kind, CPartitionTable::Kind::eGpt);
  EXPECT_TRUE(table.notes.empty()) << AllNotes(table.notes);
  ASSERT_EQ(table.partitions.size(), 2u);
  EXPECT_EQ(table.partitions[0].nFirstByte, 2048u * BPS);
  EXPECT_EQ(table.partitions[1].nBytes, 6144u * BPS);
  // 34 sectors: the MBR, the header at 1, and 32 sectors of entries.
  EXPECT_TRUE(AreasHold(table, 0, 34 * BPS)) << "protective MBR, primary header and entries";
  EXPECT_TRUE(AreasHold(table, (DISK_SECTORS - 33) * BPS, 33 * BPS)) << "backup entries and header";
  // The free sectors between the last partition and the backup entries
  // are not table.
  EXPECT_FALSE(AreasHold(table, 10240 * BPS, BPS));
}

TEST(PartitionTable, GptOnSectorsOf4096Bytes) {
  // At 4096 bytes per sector the entries take 4 sectors, so the primary side is sectors 0 to 5 and
  // the backup is 2043 to 2047.
  CraftedDisk disk(4096, 2048);
  disk.StandardGpt({{256, 767}});
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_TRUE(table.notes.empty()) << AllNotes(table.notes);
  EXPECT_EQ(table.partitions[0].nFirstByte, 256u * 4096);
  EXPECT_EQ(table.partitions[0].nBytes, 512u * 4096);
  EXPECT_TRUE(AreasHold(table, 0, 6 * 4096)) << "protective MBR, primary header and its 4 sectors of entries";
  EXPECT_TRUE(AreasHold(table, (2048 - 5) * 4096, 5 * 4096)) << "backup entries and header";
}

// An ext4 volume in a GPT partition of a disk of 4096-byte sectors, read
// end to end: its files are mapped, and only a little more.
TEST(PartitionTable, FileSystemOnSectorsOf4096Bytes) {
  if (ToolPath("mke2fs").empty()) GTEST_SKIP() << "mke2fs is not installed (e2fsprogs)";
  CScratch scratch;
  const std::string strDir = scratch.Path("files");
  std::filesystem::create_directories(strDir);
  ASSERT_TRUE(WriteFile(strDir + "/kept", Pattern(0, 900)));
  const std::string strVolume = scratch.Path("volume");
  // 2 << 20 is 2 MiB, which is 512 blocks of 4096 bytes and fits sectors 256 to 767 exactly.
  ASSERT_TRUE(MakeZeroFile(strVolume, 2 << 20));
  ASSERT_EQ(RunTool(ToolPath("mke2fs") + " -q -F -t ext4 -b 4096 -d " + Quoted(strDir) + " " + Quoted(strVolume)), 0);
  CraftedDisk disk(4096, 2048);
  disk.StandardGpt({{256, 767}});
  const auto volume = ReadWhole(strVolume);
  // The volume goes at byte 256 * 4096, the partition's first sector.
  std::copy(volume.begin(), volume.end(), disk.bytes.begin() + 256 * 4096);
  const CDiskUsage usage = disk.Usage();
  EXPECT_TRUE(usage.notes.empty()) << NotesText(usage);
  const auto blocks = PatternBlocks(disk.bytes);
  ASSERT_EQ(blocks.size(), 900u);
  for (const std::uint64_t nAt : blocks) EXPECT_TRUE(Holds(usage, nAt, BLOCK)) << "file data at byte " << nAt;
  // Less than half of the 2 MiB partition may be mapped, so the free blocks of the file system
  // must not be.
  EXPECT_LT(MappedWithin(usage, 256 * 4096, 2 << 20), 1u << 20);
}

TEST(PartitionTable, DamagedPrimaryGptHeaderFallsBackToTheBackup) {
  CraftedDisk disk;
  disk.StandardGpt({{2048, 4095}});
  // Byte 40 of sector 1 holds the primary header's first usable LBA. Flipping one bit there breaks
  // the header CRC while the backup stays intact.
  disk.bytes[BPS + 40] ^= 1;  // the primary's first usable sector, under its CRC
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_EQ(table.partitions[0].nFirstByte, 2048u * BPS);
  EXPECT_NE(AllNotes(table.notes).find("primary header: header CRC-32 does not match"), std::string::npos)
      << AllNotes(table.notes);
  // The damaged primary's sectors, 0 to 33, are still kept as table area.
  EXPECT_TRUE(AreasHold(table, 0, 34 * BPS));
}

TEST(PartitionTable, DamagedPrimaryGptEntriesFallBackToTheBackup) {
  CraftedDisk disk;
  disk.StandardGpt({{2048, 4095}});
  // Byte 33 is the second byte of the first entry's first LBA field at +32. The primary array CRC
  // then fails, and the backup copy at 16351 is used.
  disk.bytes[2 * BPS + 33] ^= 1;  // the first partition's first sector in the primary entries
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_EQ(table.partitions[0].nFirstByte, 2048u * BPS);
  EXPECT_NE(AllNotes(table.notes).find("entries CRC-32 does not match"), std::string::npos) << AllNotes(table.notes);
}

// GPT headers whose own CRC is right but whose numbers are not, on both
// headers: the whole disk is kept.
struct GptDamage {
  const char* pszName;
  std::uint32_t nEntries;
  std::uint32_t nEntryBytes;
  std::uint64_t nEntriesLba;
  const char* pszWhy;
};

// The last row puts the entries at 4096, inside the usable sectors 34 to 16350. The row before
// puts them past the disk, so Gpt writes no array there.
const GptDamage g_gptDamages[] = {
    {"BillionsOfEntries", 0xFFFFFFFF, 128, 2, "more than 1024 entries"},
    {"EntriesOfNoSize", 128, 0, 2, "entry size out of range"},
    {"HugeEntries", 4, 0x80000000, 2, "entry size out of range"},
    {"EntriesBeyondTheDisk", 128, 128, 0xFFFFFFFFFFFFFFF0ull, "entries out of place"},
    {"EntriesInTheUsableSectors", 128, 128, 4096, "entries out of place"},
};

class GptDamageTest : public ::testing::TestWithParam<GptDamage> {};

TEST_P(GptDamageTest, BothHeadersDamagedKeepsTheWholeDisk) {
  const GptDamage& c = GetParam();
  CraftedDisk disk;
  disk.Entry(0, 0, 0xEE, 1, DISK_SECTORS - 1);
  // Both headers carry the same bad values with correct CRCs, so the checks on their fields, not
  // the CRCs, must reject them.
  disk.Gpt(1, DISK_SECTORS - 1, c.nEntriesLba, c.nEntries, c.nEntryBytes, {});
  disk.Gpt(DISK_SECTORS - 1, 1, c.nEntriesLba, c.nEntries, c.nEntryBytes, {});
  const CDiskUsage usage = disk.Usage();
  ASSERT_EQ(usage.ranges.size(), 1u);
  EXPECT_EQ(usage.ranges[0].nOffset, 0u);
  EXPECT_EQ(usage.ranges[0].nBytes, disk.bytes.size());
  EXPECT_NE(NotesText(usage).find(c.pszWhy), std::string::npos) << NotesText(usage);
  EXPECT_NE(NotesText(usage).find("disk mapped whole"), std::string::npos) << NotesText(usage);
}

INSTANTIATE_TEST_SUITE_P(Tables, GptDamageTest, ::testing::ValuesIn(g_gptDamages),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(PartitionTable, GptPartitionOutsideTheUsableSectorsIsMappedWhole) {
  CraftedDisk disk;
  // Partition 2 starts at 10, before the first usable sector 34. Partition 3 ends at 21384, past
  // both the last usable sector 16350 and the disk.
  disk.StandardGpt({{2048, 4095}, {10, 1000}, {8192, DISK_SECTORS + 5000}});
  const CPartitionTable table = disk.Read();
  ASSERT_EQ(table.partitions.size(), 3u);
  EXPECT_TRUE(table.partitions[0].strWhole.empty()) << table.partitions[0].strWhole;
  EXPECT_NE(table.partitions[1].strWhole.find("outside the usable sectors"), std::string::npos);
  EXPECT_NE(table.partitions[2].strWhole.find("outside the usable sectors"), std::string::npos);
  // Partition 3 is cut to end at 16384 * 512 bytes, the disk's size.
  EXPECT_EQ(table.partitions[2].nFirstByte + table.partitions[2].nBytes, disk.bytes.size()) << "cut at the disk's end";
}

TEST(PartitionTable, DiskOfZerosIsMappedWholeWithANote) {
  CraftedDisk disk;
  const CDiskUsage usage = disk.Usage();
  ASSERT_EQ(usage.ranges.size(), 1u);
  EXPECT_EQ(usage.ranges[0].nBytes, disk.bytes.size());
  ASSERT_EQ(usage.notes.size(), 1u);
  // The message gives sectors inclusively: 0 to 16383 for 16384 sectors.
  EXPECT_EQ(usage.notes[0], "disk (sectors 0-16383): no file system it can read; mapped whole");
}

// The notes name the places and say why they are mapped whole in the
// interface language; the English ones stay word for word as they were.
TEST(PartitionTable, NotesInEnglishAndInJapanese) {
  struct Case {
    const char* pszName;
    std::vector<std::array<std::uint32_t, 3>> entries;  // type, first, count
    const char* pszEnglish;
    const char* pszJapanese;
  };
  // In PastTheDisk the end named is 8192 + 65536 - 1 = 73727, while the span shown is cut to
  // 16383.
  const Case cases[] = {
      {"NothingOnTheDisk", {}, "disk (sectors 0-16383): no file system it can read; mapped whole\n",
       "ディスク (セクター 0-16383): 読み取れるファイルシステムがありません。全体をマップしました\n"},
      {"Overlapping", {{0x0C, 2048, 4096}, {0x83, 4096, 4096}},
       "partition 1 (sectors 2048-6143): overlaps partition 2; mapped whole\n"
       "partition 2 (sectors 4096-8191): overlaps partition 1; mapped whole\n",
       "パーティション 1 (セクター 2048-6143): パーティション 2 と重なっています。全体をマップしました\n"
       "パーティション 2 (セクター 4096-8191): パーティション 1 と重なっています。全体をマップしました\n"},
      {"OverTheMbr", {{0x0C, 0, 4096}}, "partition 1 (sectors 0-4095): overlaps the MBR; mapped whole\n",
       "パーティション 1 (セクター 0-4095): MBR と重なっています。全体をマップしました\n"},
      {"PastTheDisk", {{0x83, 8192, 65536}},
       "partition 1 (sectors 8192-16383): runs past the end of the disk (16384 sectors, the partition ends at 73727); "
       "mapped whole\n",
       "パーティション 1 (セクター 8192-16383): ディスクの終わりを越えています（ディスクは 16384 セクター、"
       "パーティションの終わりはセクター 73727）。全体をマップしました\n"},
  };
  // The language is shared state, so it is restored at the end. EXPECT failures do not leave the
  // loop, so the restore always runs.
  const UiLanguage eWas = GetUiLanguage();
  for (const Case& c : cases) {
    CraftedDisk disk;
    for (std::size_t i = 0; i < c.entries.size(); ++i)
      disk.Entry(0, static_cast<int>(i), static_cast<std::uint8_t>(c.entries[i][0]), c.entries[i][1], c.entries[i][2]);
    SetUiLanguage(UiLanguage::English);
    // Usage is read again after each switch, because the notes take their language when they are
    // made.
    EXPECT_EQ(NotesText(disk.Usage()), c.pszEnglish) << c.pszName;
    SetUiLanguage(UiLanguage::Japanese);
    EXPECT_EQ(NotesText(disk.Usage()), c.pszJapanese) << c.pszName;
  }
  SetUiLanguage(eWas);
}

TEST(PartitionTable, FailedReadIsReportedWithItsCode) {
  CraftedDisk disk;
  disk.StandardGpt({{2048, 4095}});
  // The MBR, the primary header, its entries, the backup header, the
  // partition's first sector.
  for (const std::uint64_t nSector : {0, 1, 2, 16383, 2048}) {
    const std::uint64_t nFailing = nSector * BPS;
    const DiskReadFn read = [&](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
      // Any request whose span takes in the failing byte returns EIO, so it does not matter how
      // the reader groups its reads.
      if (nOffset <= nFailing && nFailing < nOffset + nBytes) return EIO;
      std::memcpy(pData, disk.bytes.data() + nOffset, nBytes);
      return 0;
    };
    CDiskUsage usage;
    // FindDiskUsage must pass the EIO up, rather than map the disk whole and carry on.
    EXPECT_EQ(FindDiskUsage(read, disk.bytes.size(), BPS, usage), EIO) << "failing at byte " << nFailing;
  }
}

TEST(PartitionTable, SectorSizeMustBeAPowerOfTwoOfAtLeast512) {
  CraftedDisk disk;
  // 520 is no power of two and 256 is below 512; 131072 is refused as well, so there is an upper
  // limit too.
  for (const std::uint32_t nBps : {0u, 256u, 520u, 131072u}) {
    CDiskUsage usage;
    EXPECT_EQ(FindDiskUsage(MemoryRead(disk.bytes), disk.bytes.size(), nBps, usage), EINVAL) << nBps;
  }
}

}  // namespace
