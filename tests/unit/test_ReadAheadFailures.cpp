#include <algorithm>

#include "EngineFixture.h"
#include "imaging/run/EngineEnd.h"

namespace {

class ReadAheadFailures : public EngineFixture {};

// With 512-byte sectors a chunk is 51,200 bytes and the disk is read ahead
// five chunks at a time. A disk of 1250 sectors: two blocks of five chunks,
// then a short block of two and a half.
constexpr std::uint32_t SECTORS = 1250;
constexpr std::uint64_t CHUNK = 100 * 512;

enum class Fault { DiskRead, DiskEnds, ImageRead };

struct FailureCase {
  const char* pszWhere;
  Fault fault;
  std::uint64_t nAt;            // byte offset of the fault
  std::uint32_t nChunksBefore;  // whole chunks read before the failing one
  const char* pszCaption;
};

// A read that fails inside a block fails at its own chunk: the chunks of the
// block before it are read by themselves and handed on, and the caption
// counts the bytes up to the failing chunk, as a chunk-by-chunk run would.
// Backup reads no image; Verify reads both sides ahead.
TEST_F(ReadAheadFailures, BackupAndVerifyStopAtTheFailingChunkNotAtItsBlock) {
  const FailureCase cases[] = {
      {"first sector of the disk", Fault::DiskRead, 0, 0, "Error at reading(0.0MB)"},
      {"first sector of the second block", Fault::DiskRead, 5 * CHUNK, 5, "Error at reading(0.2MB)"},
      {"inside the third chunk of the second block", Fault::DiskRead, 7 * CHUNK + 1000, 7,
       "Error at reading(0.3MB)"},
      {"last sector of the second block", Fault::DiskRead, 10 * CHUNK - 512, 9, "Error at reading(0.4MB)"},
      {"last sector of the disk, in its short last block", Fault::DiskRead, (SECTORS - 1) * 512, 12,
       "Error at reading(0.6MB)"},
      {"the disk ends inside the third chunk of the second block", Fault::DiskEnds, 7 * CHUNK + 1000, 7,
       "Error at reading(0.3MB)"},
      {"the image fails inside the third chunk of the second block", Fault::ImageRead, 7 * CHUNK + 1000, 7,
       "Error at writing(0.3MB)"},
      {"the image fails in its last sector", Fault::ImageRead, (SECTORS - 1) * 512, 12,
       "Error at writing(0.6MB)"},
  };
  for (const bool bVerify : {false, true}) {
    for (const FailureCase& c : cases) {
      if (!bVerify && c.fault == Fault::ImageRead) continue;
      SCOPED_TRACE(std::string(bVerify ? "Verify, " : "Backup, ") + c.pszWhere);
      CCaseRow row(m_sim, SECTORS, 512);
      row.m_simDisk.bPattern = true;
      const Bytes disk = row.m_sim.Contents(DISK, 0, SECTORS * 512);
      if (bVerify) WriteImage(disk);
      switch (c.fault) {
        case Fault::DiskRead: row.m_simDisk.nReadFailAt = c.nAt; break;
        case Fault::DiskEnds: row.m_simDisk.nEndsAt = c.nAt; break;
        case Fault::ImageRead: row.m_sim.FileFaults(m_strImage).nReadFailAt = c.nAt; break;
      }
      ASSERT_EQ(row.Open(false), 0);

      const EngineEnd end = bVerify ? row.m_disk.Verify(m_strImage, row.m_strDigest)
                                    : row.m_disk.Backup(m_strImage, row.m_strDigest);

      EXPECT_EQ(end, EngineEnd::Failed);
      EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
      const Positions positions = row.m_host.Positions();
      EXPECT_EQ(positions.empty() ? 0 : positions.back(), c.nChunksBefore * 100);
      EXPECT_EQ(row.m_strDigest, UNTOUCHED);
      if (!bVerify) {
        const Bytes image = ReadImage();
        EXPECT_EQ(image.size(), c.nChunksBefore * CHUNK);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), disk.begin())) << "the image holds other bytes";
      }
    }
  }
}

}  // namespace
