#include <unistd.h>

#include <cerrno>

#include "EngineFixture.h"
#include "imaging/run/EngineEnd.h"

namespace {

class Restore : public EngineFixture {};

struct SizeCase {
  const char* pszName;
  std::size_t nImageBytes;
  std::uint32_t nWritten;  // sectors written
  Positions positions;
  std::vector<std::uint64_t> offsets;  // of the disk writes
  const char* pszDone;
};

// Disk of 300 sectors of 512 bytes holding 0xAA; the image is a pattern.
// Positions come chunk by chunk; the writes are gathered into one request.
TEST_F(Restore, WritesTheSectorsTheImageHoldsAndShowsEachChunk) {
  const SizeCase cases[] = {
      {"empty image", 0, 0, {}, {}, "Writing has completed. 0.0MByte"},
      {"one chunk", 100 * 512, 100, {100}, {0}, "Writing has completed. 0.0MByte"},
      {"250 sectors", 250 * 512, 250, {100, 200, 250}, {0}, "Writing has completed. 0.1MByte"},
      {"larger than the disk", 400 * 512, 300, {100, 200, 300}, {0}, "Writing has completed. 0.1MByte"},
      // A partial last sector is written whole, the image's bytes and then
      // zeros: not one byte of the image is left out.
      {"partial sector of 412 bytes", 2 * 512 + 412, 3, {3}, {0}, "Writing has completed. 0.0MByte"},
      {"partial sector of 411 bytes", 2 * 512 + 411, 3, {3}, {0}, "Writing has completed. 0.0MByte"},
      {"partial sector of 1 byte", 2 * 512 + 1, 3, {3}, {0}, "Writing has completed. 0.0MByte"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim, 300, 512);
    row.m_simDisk.nFillByte = 0xAA;
    const Bytes image = PatternBytes(c.nImageBytes);
    WriteImage(image);
    ASSERT_EQ(row.Open(true), 0);

    const EngineEnd end = row.m_disk.Restore(m_strImage, row.m_strDigest);

    EXPECT_EQ(row.m_host.Ranges(), Positions{c.nWritten});
    EXPECT_EQ(row.m_disk.m_nSectorCount, c.nWritten);
    EXPECT_EQ(row.m_host.Positions(), c.positions);
    EXPECT_EQ(TransferOffsets(row.m_sim, SimCallKind::WriteAt), c.offsets);
    // What was written: the image, and zeros for the rest of a partial last
    // sector; the sectors beyond keep their old bytes.
    const std::size_t nWrittenBytes = std::size_t{c.nWritten} * 512;
    Bytes expected(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min(nWrittenBytes, image.size())));
    expected.resize(nWrittenBytes, 0);
    EXPECT_EQ(row.m_sim.Contents(DISK, 0, nWrittenBytes), expected);
    EXPECT_EQ(row.m_sim.Contents(DISK, nWrittenBytes, 300 * 512 - nWrittenBytes),
              Bytes(300 * 512 - nWrittenBytes, 0xAA));
    EXPECT_EQ(row.m_strDigest, Md5Hex(expected));
    EXPECT_EQ(row.m_host.LastCaption(), c.pszDone);
    EXPECT_EQ(end, EngineEnd::Completed);
  }
}

TEST_F(Restore, TailOfThePartialLastSectorIsZerosEvenInAReusedBuffer) {
  // Long enough that the last chunk is read into a buffer that held earlier
  // image data.
  AddDisk(50000).nFillByte = 0xAA;
  const Bytes image = PatternBytes(45000 * 512 + 412, 3);
  WriteImage(image);
  Open(true).RestoreFromFile(m_strImage, m_strDigest);
  Bytes expected = image;
  expected.resize(45001 * 512, 0);
  EXPECT_EQ(DiskBytes(44999 * 512, 1024), Bytes(expected.end() - 1024, expected.end()));
  EXPECT_EQ(m_strDigest, Md5Hex(expected));
}

TEST_F(Restore, FailedFlushIsAWriteFailureWithTheSystemText) {
  AddDisk(300).nFlushError = EIO;
  WriteImage(PatternBytes(250 * 512));
  CScriptedMessageBox boxes;
  const EngineEnd end = Open(true).Restore(m_strImage, m_strDigest);
  ASSERT_EQ(boxes.m_asked.size(), 1u);
  EXPECT_EQ(boxes.m_asked[0].first, m_sim.ErrorText(EIO));
  EXPECT_EQ(boxes.m_asked[0].second, unsigned{MB_OK | MB_ICONHAND});
  // Nothing was confirmed by the disk.
  EXPECT_EQ(m_host.LastCaption(), "A disk write-write error occurred. Writing has cancelled.(0.0MB)");
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(end, EngineEnd::Failed);
}

struct FailureCase {
  const char* pszName;
  void (*script)(SimDeviceSeam&, SimDisk&, const std::string&);
  const char* pszBox;  // null: no box
  int nBoxError;
  const char* pszCaption;
  std::size_t nDiskBytes;  // image bytes on the disk afterwards
};

TEST_F(Restore, FailuresShowTheirCaptionAndTheMegabytesBefore) {
  const FailureCase cases[] = {
      {"disk write fails in the second chunk",
       [](SimDeviceSeam&, SimDisk& d, const std::string&) { d.nWriteFailAt = 150 * 4096; }, "box", EIO,
       "A disk write-write error occurred. Writing has cancelled.(0.4MB)", 150 * 4096},
      {"write-protected card", [](SimDeviceSeam&, SimDisk& d, const std::string&) { d.bWriteProtected = true; },
       "box", EROFS, "A disk write-write error occurred. Writing has cancelled.(0.0MB)", 0},
      {"image read fails in the third chunk",
       [](SimDeviceSeam& s, SimDisk&, const std::string& p) { s.FileFaults(p).nReadFailAt = 230 * 4096; }, nullptr,
       0, "A disk write-read error occurred. Reading has cancelled.(0.8MB)", 200 * 4096},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim);
    row.m_simDisk.nFillByte = 0xAA;
    const Bytes image = PatternBytes(250 * 4096);
    WriteImage(image);
    c.script(row.m_sim, row.m_simDisk, m_strImage);
    ASSERT_EQ(row.Open(true), 0);

    const EngineEnd end = row.m_disk.Restore(m_strImage, row.m_strDigest);

    if (c.pszBox) {
      ASSERT_EQ(row.m_boxes.m_asked.size(), 1u);
      EXPECT_EQ(row.m_boxes.m_asked[0].first, row.m_sim.ErrorText(c.nBoxError));
      EXPECT_EQ(row.m_boxes.m_asked[0].second, unsigned{MB_OK | MB_ICONHAND});
    } else {
      EXPECT_TRUE(row.m_boxes.m_asked.empty());
    }
    EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
    EXPECT_EQ(row.m_strDigest, UNTOUCHED);
    EXPECT_EQ(row.m_sim.Contents(DISK, 0, c.nDiskBytes), Bytes(image.begin(), image.begin() + c.nDiskBytes));
    EXPECT_EQ(row.m_sim.Contents(DISK, c.nDiskBytes, 4096), Bytes(4096, 0xAA));
    EXPECT_EQ(end, EngineEnd::Failed);
  }
}

// A disk that refuses a long request whole takes the same bytes chunk by
// chunk; where a chunk fails by itself, the failure is reported at it.
TEST_F(Restore, ALongWriteRefusedWholeIsWrittenAgainChunkByChunk) {
  for (const bool bBadSector : {false, true}) {
    SCOPED_TRACE(bBadSector ? "then a chunk fails by itself" : "every chunk goes through");
    CCaseRow row(m_sim);
    row.m_simDisk.nFillByte = 0xAA;
    row.m_simDisk.nMaxWriteBytes = 100 * 4096;
    if (bBadSector) row.m_simDisk.nWriteFailAt = 150 * 4096;
    const Bytes image = PatternBytes(250 * 4096);
    WriteImage(image);
    ASSERT_EQ(row.Open(true), 0);

    const EngineEnd end = row.m_disk.Restore(m_strImage, row.m_strDigest);

    const std::size_t nOnDisk = bBadSector ? 150 * 4096 : image.size();
    EXPECT_EQ(row.m_sim.Contents(DISK, 0, nOnDisk), Bytes(image.begin(), image.begin() + nOnDisk));
    if (bBadSector) {
      EXPECT_EQ(end, EngineEnd::Failed);
      EXPECT_EQ(row.m_host.LastCaption(), "A disk write-write error occurred. Writing has cancelled.(0.4MB)");
      EXPECT_EQ(row.m_sim.Contents(DISK, nOnDisk, 4096), Bytes(4096, 0xAA));
    } else {
      EXPECT_EQ(end, EngineEnd::Completed);
      EXPECT_EQ(row.m_strDigest, Md5Hex(image));
      EXPECT_EQ(TransferSizes(row.m_sim, SimCallKind::WriteAt),
                (std::vector<std::size_t>{250 * 4096, 100 * 4096, 100 * 4096, 50 * 4096}));
    }
  }
}

// Full batches go past the kernel's cache, from aligned memory in whole
// sectors (the simulated disk refuses any other direct write); a device
// that refuses the switch, or the writes, is written through the cache; the
// handle writes through the cache again once the run is over.
TEST_F(Restore, BatchesGoToTheDeviceDirectlyWhereItTakesThem) {
  struct Case {
    const char* pszName;
    int nDirectError;
    bool bDirectWritesFail;
    std::vector<std::pair<bool, int>> switches;  // each SetDirectWrites: on or off, and its answer
  };
  const Case cases[] = {
      {"taken", 0, false, {{true, 0}, {false, 0}}},
      {"switch refused", EINVAL, false, {{true, EINVAL}}},
      {"direct writes refused", 0, true, {{true, 0}, {false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim, 700, 512);
    row.m_simDisk.nDirectError = c.nDirectError;
    row.m_simDisk.bDirectWritesFail = c.bDirectWritesFail;
    const Bytes image = PatternBytes(700 * 512 - 50);  // a partial last sector, padded
    WriteImage(image);
    ASSERT_EQ(row.Open(true), 0);

    EXPECT_EQ(row.m_disk.Restore(m_strImage, row.m_strDigest), EngineEnd::Completed);

    Bytes padded = image;
    padded.resize(700 * 512, 0);
    EXPECT_EQ(row.m_sim.Contents(DISK, 0, padded.size()), padded);
    EXPECT_EQ(row.m_strDigest, Md5Hex(padded));
    std::vector<std::pair<bool, int>> switches;
    int nRefusedWrites = 0;
    for (const SimCall& call : row.m_sim.Calls()) {
      if (call.kind == SimCallKind::SetDirectWrites) switches.emplace_back(call.bWrite, call.nResult);
      if (call.kind == SimCallKind::WriteAt && call.nResult == EINVAL) ++nRefusedWrites;
    }
    EXPECT_EQ(switches, c.switches);
    EXPECT_EQ(nRefusedWrites, c.bDirectWritesFail ? 1 : 0);
  }
}

TEST_F(Restore, CancelAfterTheFirstChunkLeavesTheRestOfTheDisk) {
  AddDisk(250, 4096).nFillByte = 0xAA;
  const Bytes image = PatternBytes(250 * 4096);
  WriteImage(image);
  m_host.m_cancelAtPolls = {1};
  CScriptedMessageBox boxes({IDYES});
  const EngineEnd end = Open(true).Restore(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.LastCaption(), "Writing has cancelled(0.4MB)");
  EXPECT_EQ(boxes.m_asked.at(0).first, "Do you cancel writing");
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(DiskBytes(0, 100 * 4096), Bytes(image.begin(), image.begin() + 100 * 4096));
  EXPECT_EQ(DiskBytes(100 * 4096, 150 * 4096), Bytes(150 * 4096, 0xAA));
  EXPECT_EQ(end, EngineEnd::Cancelled);
}

TEST_F(Restore, ImageOfMoreThan2To32SectorsUsesItsFullCount) {
  // 2^32 + 10 sectors: the low 32 bits alone would say 10.
  AddDisk(250);
  { std::ofstream create(m_strImage); }
  ASSERT_EQ(::truncate(m_strImage.c_str(), static_cast<off_t>(((std::uint64_t{1} << 32) + 10) * 512)), 0);
  m_host.m_cancelAtPolls = {1};
  CScriptedMessageBox boxes({IDYES});
  Open(true).RestoreFromFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.Ranges(), Positions{250});
}

}  // namespace
