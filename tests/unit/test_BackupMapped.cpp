// Backup with a block map of the blocks in use, on the simulated back end:
// with the blocks in use alone read (the image holds zeros elsewhere) or
// the whole disk, the map written beside the image with the checksums of
// the data read, the digest of the data read, and no map for a run that
// did not complete.
#include <algorithm>
#include <filesystem>
#include <utility>

#include "BlockMapText.h"
#include "app/FormatText.h"
#include "EngineFixture.h"
#include "imagefile/BlockMap.h"
#include "imagefile/ImageReader.h"

namespace {

constexpr std::uint32_t SECTORS = 8000;  // of 512 bytes: 1000 blocks of 4096
constexpr std::uint64_t DISK_BYTES = std::uint64_t{SECTORS} * 512;

// The bytes of a patterned simulated disk.
Bytes PatternAt(std::uint64_t nOffset, std::uint64_t nBytes) {
  Bytes data(nBytes);
  for (std::uint64_t i = 0; i < nBytes; ++i) data[i] = SimPatternByte(nOffset + i);
  return data;
}

class BackupMapped : public EngineFixture {
protected:
  // The areas in use: the partition table's sector, a few sectors, a long
  // stretch, the disk's last sector. Chunks of the run cross from one to
  // the next.
  static CBlockMap UsedMap() {
    std::vector<CBlockMap::Range> spans;
    for (const auto& [nOffset, nBytes] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {0, 512}, {40960, 3 * 4096 + 100}, {600000, 700000}, {DISK_BYTES - 512, 512}}) {
      CBlockMap::Range span;
      span.nOffset = nOffset;
      span.nBytes = nBytes;
      spans.push_back(span);
    }
    return CBlockMap::Covering(DISK_BYTES, 4096, spans);
  }
  // The disk's bytes in the mapped ranges, one after the other.
  static Bytes MappedBytes(const CBlockMap& map) {
    Bytes run;
    for (const auto& range : map.Ranges()) {
      const Bytes part = PatternAt(range.nOffset, range.nBytes);
      run.insert(run.end(), part.begin(), part.end());
    }
    return run;
  }
  // The disk's bytes in the mapped ranges at their places, zeros elsewhere.
  static Bytes UsedImage(const CBlockMap& map) {
    Bytes image(DISK_BYTES, 0);
    for (const auto& range : map.Ranges()) {
      const Bytes part = PatternAt(range.nOffset, range.nBytes);
      std::copy(part.begin(), part.end(), image.begin() + static_cast<std::ptrdiff_t>(range.nOffset));
    }
    return image;
  }
  static Bytes Decoded(const std::string& strPath) {
    CImageReader reader;
    EXPECT_EQ(reader.Open(strPath), 0);
    Bytes data(reader.Size());
    std::size_t nDone = 0;
    EXPECT_EQ(reader.Read(data.data(), data.size(), nDone), 0);
    EXPECT_EQ(nDone, data.size());
    return data;
  }
  // The map beside strImage holds the ranges of used, each with the
  // checksum of the disk's bytes there.
  static void ExpectMapBeside(const std::string& strImage, const CBlockMap& used) {
    CBlockMap map;
    ASSERT_EQ(map.Read(strImage + ".bmap"), "");
    EXPECT_EQ(map.ImageSize(), DISK_BYTES);
    EXPECT_EQ(map.BlockSize(), 4096u);
    ASSERT_EQ(map.Ranges().size(), used.Ranges().size());
    for (std::size_t i = 0; i < map.Ranges().size(); ++i) {
      const auto& range = map.Ranges()[i];
      EXPECT_EQ(range.nOffset, used.Ranges()[i].nOffset);
      EXPECT_EQ(range.nBytes, used.Ranges()[i].nBytes);
      const Bytes data = PatternAt(range.nOffset, range.nBytes);
      ASSERT_TRUE(range.bHasDigest);
      std::string strHex;
      for (std::size_t j = 0; j < 32; ++j) strHex += FormatText("%02x", range.digest[j]);
      EXPECT_EQ(strHex, ShaHex(std::string(data.begin(), data.end()), false)) << "range " << i;
    }
  }
};

TEST_F(BackupMapped, StoresTheDataReadAndWritesTheMapBeside) {
  struct Case {
    const char* pszName;
    bool bUsedOnly;
    std::uint32_t nRunSectors;
    const char* pszDone;
  };
  const CBlockMap used = UsedMap();
  const Case cases[] = {
      {"image.vrk", true, static_cast<std::uint32_t>(used.MappedBytes() / 512), "Reading has completed. 0.7MByte"},
      {"image.img.zst", true, static_cast<std::uint32_t>(used.MappedBytes() / 512), "Reading has completed. 0.7MByte"},
      {"image.vrk", false, SECTORS, "Reading has completed. 3.9MByte"},
      {"image.img.zst", false, SECTORS, "Reading has completed. 3.9MByte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pszName << (c.bUsedOnly ? ", used blocks only" : ", whole disk"));
    const std::string strImage = (m_dir / c.pszName).string();
    CCaseRow row(m_sim, SECTORS, 512);
    row.m_simDisk.bPattern = true;
    ASSERT_EQ(row.Open(false), 0);
    row.m_disk.m_bUsedOnly = c.bUsedOnly;

    const EngineEnd end = row.m_disk.BackupMapped(strImage, used, row.m_strDigest);

    EXPECT_EQ(end, EngineEnd::Completed);
    EXPECT_EQ(row.m_host.Ranges(), Positions{c.nRunSectors});
    EXPECT_EQ(row.m_host.LastCaption(), c.pszDone);
    const Bytes disk = PatternAt(0, DISK_BYTES);
    EXPECT_TRUE(Decoded(strImage) == (c.bUsedOnly ? UsedImage(used) : disk));
    EXPECT_EQ(row.m_strDigest, Md5Hex(c.bUsedOnly ? MappedBytes(used) : disk));
    EXPECT_EQ(row.m_disk.Outcome().nMappedBytes, used.MappedBytes());
    ExpectMapBeside(strImage, used);
    if (!c.bUsedOnly) continue;
    // Only the mapped ranges were read from the disk.
    for (const SimCall& call : row.m_sim.Calls(SimCallKind::ReadAt)) {
      const bool bInRange = std::any_of(used.Ranges().begin(), used.Ranges().end(), [&](const auto& range) {
        return call.nOffset >= range.nOffset && call.nOffset + call.nBytes <= range.nOffset + range.nBytes;
      });
      EXPECT_TRUE(bInRange) << "read of " << call.nBytes << " bytes at " << call.nOffset;
    }
  }
}

// A raw image of the blocks in use gets their data written and holes for
// the rest: nothing else is written to the file.
TEST_F(BackupMapped, ARawImageOfTheUsedBlocksWritesTheirDataAlone) {
  AddDisk(SECTORS).bPattern = true;
  DiskAccess& disk = Open(false);
  disk.m_bUsedOnly = true;
  const CBlockMap used = UsedMap();
  ASSERT_EQ(disk.BackupMapped(m_strImage, used, m_strDigest), EngineEnd::Completed);
  std::uint64_t nWritten = 0;
  for (const SimCall& call : m_sim.Calls(SimCallKind::WriteFileAt))
    if (call.strTarget == m_strImage) nWritten += call.nDone;
  EXPECT_EQ(nWritten, used.MappedBytes());
  EXPECT_EQ(std::filesystem::file_size(m_strImage), DISK_BYTES);
}

// A run that does not complete leaves no map beside its image, and hands
// back no digest.
TEST_F(BackupMapped, ARunThatFailsOrIsCancelledWritesNoMap) {
  struct Case {
    const char* pszName;
    void (*script)(SimDisk&, CRecordingHost&);
    const char* pszCaption;
    EngineEnd end;
  };
  const Case cases[] = {
      // In the long range, in the run's thirteenth chunk (from 0.6 MB of it).
      {"a read in a range fails", [](SimDisk& d, CRecordingHost&) { d.nReadFailAt = 1200000; },
       "Error at reading(0.6MB)", EngineEnd::Failed},
      {"the disk ends early", [](SimDisk& d, CRecordingHost&) { d.nEndsAt = 1200000; }, "Error at reading(0.6MB)",
       EngineEnd::Failed},
      {"cancelled", [](SimDisk&, CRecordingHost& h) { h.m_cancelAtPolls = {2}; }, "cancelled(0.1MB)",
       EngineEnd::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim, SECTORS, 512, {IDYES});
    row.m_simDisk.bPattern = true;
    c.script(row.m_simDisk, row.m_host);
    ASSERT_EQ(row.Open(false), 0);
    row.m_disk.m_bUsedOnly = true;

    EXPECT_EQ(row.m_disk.BackupMapped(m_strImage, UsedMap(), row.m_strDigest), c.end);

    EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
    EXPECT_EQ(row.m_strDigest, UNTOUCHED);
    EXPECT_FALSE(std::filesystem::exists(m_strImage + ".bmap"));
    if (c.end != EngineEnd::Failed) continue;
    // The failure is told at its byte of the disk, not of the run.
    EXPECT_EQ(row.m_disk.Outcome().eSide, RunSide::Disk);
    EXPECT_GE(row.m_disk.Outcome().nOffset, 598016u + (614400u - 20480u));
    EXPECT_LE(row.m_disk.Outcome().nOffset, 1200000u);
  }
}

// The image is stored but its map cannot be written: the run fails, with
// the system's reason in a box, and no digest.
TEST_F(BackupMapped, AMapThatCannotBeWrittenFailsTheRun) {
  AddDisk(SECTORS).bPattern = true;
  m_sim.FileFaults(m_strImage + ".bmap.new").nWriteFailAt = 0;
  CScriptedMessageBox boxes;
  DiskAccess& disk = Open(false);
  disk.m_bUsedOnly = true;
  EXPECT_EQ(disk.BackupMapped(m_strImage, UsedMap(), m_strDigest), EngineEnd::Failed);
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(m_host.LastCaption(), "Error at writing(0.7MB)");
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_NE(disk.Outcome().strReason.find(".bmap could not be written"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_strImage + ".bmap"));
  EXPECT_FALSE(std::filesystem::exists(m_strImage + ".bmap.new"));
}

// Backup by the blocks in use finds them on the disk once its volumes are
// unmounted: the sectors up to the first partition (the table, and boot
// loaders of boards), and a partition whose file system it cannot read
// mapped whole, with a note saying so; the space after the partition is
// left out.
TEST_F(BackupMapped, FindsTheBlocksInUseOnTheUnmountedDisk) {
  SimDisk& simDisk = AddDisk(8192);
  simDisk.bPattern = true;
  // One partition, sectors 2048 to 4095, holding no file system known.
  Bytes mbr(512, 0);
  mbr[446 + 4] = 0x83;
  mbr[446 + 9] = 2048 >> 8;   // first sector 2048, little-endian
  mbr[446 + 13] = 2048 >> 8;  // 2048 sectors
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  OsHandle hDisk = NO_HANDLE;
  ASSERT_EQ(m_sim.OpenDisk(DISK, true, hDisk), 0);
  std::size_t nDone = 0;
  ASSERT_EQ(m_sim.WriteAt(hDisk, 0, mbr.data(), mbr.size(), nDone), 0);
  m_sim.Close(hDisk);
  m_sim.AddVolume(DISK, "sdx1", 1, true);
  DiskAccess& disk = Open(false);
  disk.m_bUsedOnly = true;

  ASSERT_EQ(disk.Backup(m_strImage, m_strDigest), EngineEnd::Completed);

  EXPECT_FALSE(m_sim.Volume("sdx1").bMounted);
  ASSERT_GE(FirstCall(SimCallKind::DismountDisk), 0);
  EXPECT_LT(FirstCall(SimCallKind::DismountDisk), FirstCall(SimCallKind::ReadAt));
  const Bytes image = ReadImage();
  ASSERT_EQ(image.size(), 8192u * 512);
  Bytes expected = DiskBytes(0, 2 << 20);
  expected.resize(image.size(), 0);
  EXPECT_TRUE(image == expected);
  EXPECT_EQ(disk.Outcome().nMappedBytes, 2u << 20);
  ASSERT_EQ(disk.Outcome().mapNotes.size(), 1u);
  EXPECT_NE(disk.Outcome().mapNotes[0].find("partition 1"), std::string::npos) << disk.Outcome().mapNotes[0];
}

// A volume that stays mounted refuses the map: nothing is read or created.
TEST_F(BackupMapped, AVolumeThatStaysMountedRefusesTheRun) {
  AddDisk(8192).bPattern = true;
  m_sim.AddVolume(DISK, "sdx1", 1, true).nDismountError = EBUSY;
  CScriptedMessageBox boxes;
  DiskAccess& disk = Open(false);
  disk.m_bWriteBlockMap = true;
  EXPECT_EQ(disk.Backup(m_strImage, m_strDigest), EngineEnd::Refused);
  EXPECT_EQ(disk.Outcome().nError, EBUSY);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(FirstCall(SimCallKind::ReadAt), -1);
  EXPECT_FALSE(std::filesystem::exists(m_strImage));
}

// An image whose folder lies on the disk backed up would lose it when the
// disk's volumes are unmounted for the map: refused before anything is
// unmounted, read or created.
TEST_F(BackupMapped, AnImageOnTheDiskItselfIsRefusedBeforeAnythingIsUnmounted) {
  AddDisk(8192).bPattern = true;
  m_sim.AddVolume(DISK, "sdx1", 1, true);
  m_sim.FileFaults(m_dir.string()).nOnDisk = DISK;
  CScriptedMessageBox boxes;
  DiskAccess& disk = Open(false);
  disk.m_bWriteBlockMap = true;
  EXPECT_EQ(disk.Backup(m_strImage, m_strDigest), EngineEnd::Refused);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_NE(boxes.m_asked[0].first.find(m_strImage), std::string::npos);
  EXPECT_TRUE(m_sim.Volume("sdx1").bMounted);
  EXPECT_EQ(FirstCall(SimCallKind::DismountDisk), -1);
  EXPECT_EQ(FirstCall(SimCallKind::ReadAt), -1);
  EXPECT_FALSE(std::filesystem::exists(m_strImage));
}

}  // namespace
