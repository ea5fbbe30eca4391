#include <cerrno>

#include "EngineFixture.h"
#include "imaging/run/EngineEnd.h"

namespace {

class Verify : public EngineFixture {
protected:
  // A disk of 250 sectors of 512 bytes holding the pattern; the image is a
  // copy of its first nImageBytes, changed at nChangeAt when that is set.
  DiskAccess& Prepare(std::size_t nImageBytes, std::size_t nChangeAt = SIZE_MAX) {
    AddDisk(250).bPattern = true;
    Bytes image = DiskBytes(0, nImageBytes);
    if (nChangeAt < image.size()) image[nChangeAt] ^= 1;
    WriteImage(image);
    return Open(false);
  }
};

TEST_F(Verify, EqualImageOfTheDisksSizeMatches) {
  const EngineEnd end = Prepare(250 * 512).Verify(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.Ranges(), Positions{250});
  EXPECT_EQ(m_host.Positions(), (Positions{100, 200, 250}));
  EXPECT_EQ(m_host.LastCaption(), "Match.  0.1MByte");
  EXPECT_EQ(m_strDigest, Md5Hex(DiskBytes(0, 250 * 512)));
  EXPECT_EQ(end, EngineEnd::Completed);
}

TEST_F(Verify, ShorterImageComparesOnlyItsBytes) {
  const std::size_t nImage = 150 * 512 + 300;
  Prepare(nImage).VerifyWithFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.Ranges(), Positions{151});
  EXPECT_EQ(m_host.Captions().back(), "Match.  0.1MByte");
  EXPECT_EQ(m_host.Captions().front(), "Verifying (0.0MB/0.1MB) ESC:Cancel");
  EXPECT_EQ(m_strDigest, Md5Hex(DiskBytes(0, nImage)));
  // The disk's further sectors are never read.
  for (const SimCall& call : m_sim.Calls(SimCallKind::ReadAt)) EXPECT_LE(call.nOffset + call.nBytes, 151u * 512);
}

TEST_F(Verify, EmptyImageMatchesWithTheEmptyDigest) {
  Prepare(0).VerifyWithFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.Ranges(), Positions{0});
  EXPECT_TRUE(m_host.Positions().empty());
  EXPECT_EQ(m_host.Captions(), Strings{"Match.  0.0MByte"});
  EXPECT_EQ(m_strDigest, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Verify, DifferingChunkShowsTheBytesComparedThroughIt) {
  const EngineEnd end = Prepare(250 * 512, 150 * 512 + 7).Verify(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.LastCaption(), "Does not match.  0.1MByte");
  EXPECT_EQ(m_host.Positions(), Positions{100});
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(end, EngineEnd::Mismatch);
}

// A difference at the first byte, in the middle and at the last byte, on a
// disk that gives the same bytes on every read (the image differs) and on
// one that gives other bytes on each read there (a failing reader): the
// outcome tells the sector, and which case it is from two more reads of the
// chunk that holds it, each from the medium.
TEST_F(Verify, DifferenceIsReadAgainToTellTheCardFromTheReader) {
  const std::uint64_t places[] = {0, 150 * 512 + 7, 250 * 512 - 1};
  for (const std::uint64_t nPlace : places) {
    for (const bool bUnsteady : {false, true}) {
      SCOPED_TRACE(testing::Message() << "byte " << nPlace << (bUnsteady ? " unsteady" : " steady"));
      SetUp();
      SimDisk& disk = AddDisk(250);
      disk.bPattern = true;
      Bytes image = DiskBytes(0, 250 * 512);
      if (bUnsteady) {
        disk.nUnsteadyAt = nPlace;
        disk.nUnsteadyBytes = 1;
      } else {
        image[nPlace] ^= 0x40;
      }
      WriteImage(image);
      DiskAccess& access = Open(false);
      EXPECT_EQ(access.Verify(m_strImage, m_strDigest), EngineEnd::Mismatch);
      const RunOutcome& outcome = access.Outcome();
      ASSERT_TRUE(outcome.nFirstDifference.has_value());
      EXPECT_EQ(*outcome.nFirstDifference, nPlace);
      EXPECT_EQ(outcome.nDifferenceSector, nPlace / 512);
      EXPECT_FALSE(outcome.bPartitioned);
      EXPECT_EQ(outcome.eVerdict,
                bUnsteady ? DifferenceVerdict::ChangesEachRead : DifferenceVerdict::SameEachRead);
      EXPECT_EQ(outcome.nRereadError, 0);
      // After the pass (which read ahead in larger requests), the chunk of
      // the difference is read twice more, each after the cache was dropped.
      const std::uint64_t nChunk = nPlace / (100 * 512) * (100 * 512);
      const std::uint64_t nChunkBytes = std::min<std::uint64_t>(100 * 512, 250 * 512 - nChunk);
      std::vector<SimCallKind> reads;
      for (const SimCall& call : m_sim.Calls())
        if (call.kind == SimCallKind::DropCache ||
            (call.kind == SimCallKind::ReadAt && call.nOffset == nChunk && call.nBytes == nChunkBytes))
          reads.push_back(call.kind);
      const std::vector<SimCallKind> expected = {SimCallKind::DropCache, SimCallKind::DropCache, SimCallKind::ReadAt,
                                                 SimCallKind::DropCache, SimCallKind::ReadAt};
      EXPECT_EQ(reads, expected);
      TearDown();
    }
  }
}

TEST_F(Verify, DifferenceTellsTheVolumeThatHoldsIt) {
  struct Case {
    std::uint64_t nPlace;
    const char* pszVolume;
  } cases[] = {
      {10, ""},  // before the first partition: the partition table
      {8 * 512, "sdx1"},
      {108 * 512 - 1, "sdx1"},
      {108 * 512, "sdx2"},
      {250 * 512 - 1, "sdx2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nPlace);
    SetUp();
    AddDisk(250).bPattern = true;
    m_sim.Volume("sdx").nPartitionNumber = 1;
    m_sim.Volume("sdx").strName = "sdx1";
    m_sim.Volume("sdx1").nStartByte = 8 * 512;
    m_sim.Volume("sdx1").nBytes = 100 * 512;
    SimVolume& second = m_sim.AddVolume(DISK, "sdx2", 2);
    second.nStartByte = 108 * 512;
    second.nBytes = 142 * 512;
    Bytes image = DiskBytes(0, 250 * 512);
    image[c.nPlace] ^= 1;
    WriteImage(image);
    DiskAccess& access = Open(false);
    EXPECT_EQ(access.Verify(m_strImage, m_strDigest), EngineEnd::Mismatch);
    EXPECT_TRUE(access.Outcome().bPartitioned);
    EXPECT_EQ(access.Outcome().strDifferenceVolume, c.pszVolume);
    TearDown();
  }
}

TEST_F(Verify, DifferenceThatCannotBeReadAgainSaysWhy) {
  // Without dropping the cache a second read would show the pages of the
  // first, not the medium: no verdict is given then.
  AddDisk(250).bPattern = true;
  Bytes image = DiskBytes(0, 250 * 512);
  image[600] ^= 1;
  WriteImage(image);
  m_sim.Disk(DISK).nDropCacheError = EIO;
  DiskAccess& access = Open(false);
  EXPECT_EQ(access.Verify(m_strImage, m_strDigest), EngineEnd::Mismatch);
  EXPECT_EQ(access.Outcome().eVerdict, DifferenceVerdict::NotExamined);
  EXPECT_EQ(access.Outcome().nRereadError, EIO);
}

TEST_F(Verify, CancelShowsTheBytesCompared) {
  m_host.m_cancelAtPolls = {2};
  CScriptedMessageBox boxes({IDYES});
  const EngineEnd end = Prepare(250 * 512).Verify(m_strImage, m_strDigest);
  EXPECT_EQ(boxes.m_asked.at(0).first, "Do you cencel verifying?");
  EXPECT_EQ(m_host.LastCaption(), "Verifying is canceled.(0.1MB)");
  EXPECT_EQ(m_strDigest, UNTOUCHED);
  EXPECT_EQ(end, EngineEnd::Cancelled);
}

struct FailureCase {
  const char* pszName;
  void (*script)(SimDeviceSeam&, SimDisk&, const std::string&);
  const char* pszCaption;
};

TEST_F(Verify, ReadFailuresOfEitherSide) {
  const FailureCase cases[] = {
      {"disk read fails", [](SimDeviceSeam&, SimDisk& d, const std::string&) { d.nReadFailAt = 150 * 4096; },
       "Error at reading(0.4MB)"},
      {"disk ends early", [](SimDeviceSeam&, SimDisk& d, const std::string&) { d.nEndsAt = 150 * 4096; },
       "Error at reading(0.4MB)"},
      {"image read fails",
       [](SimDeviceSeam& s, SimDisk&, const std::string& p) { s.FileFaults(p).nReadFailAt = 230 * 4096; },
       "Error at writing(0.8MB)"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CCaseRow row(m_sim);
    row.m_simDisk.bPattern = true;
    WriteImage(row.m_sim.Contents(DISK, 0, 250 * 4096));
    c.script(row.m_sim, row.m_simDisk, m_strImage);
    ASSERT_EQ(row.Open(false), 0);

    const EngineEnd end = row.m_disk.Verify(m_strImage, row.m_strDigest);

    EXPECT_EQ(row.m_host.LastCaption(), c.pszCaption);
    EXPECT_TRUE(row.m_boxes.m_asked.empty());
    EXPECT_EQ(row.m_strDigest, UNTOUCHED);
    EXPECT_EQ(end, EngineEnd::Failed);
  }
}

}  // namespace

namespace {

class JapaneseCaptions : public EngineFixture {};

TEST_F(JapaneseCaptions, EachEngineEndsWithItsCatalogueText) {
  SetUiLanguage(UiLanguage::Japanese);
  AddDisk(250, 4096).bPattern = true;
  WriteImage(DiskBytes(0, 250 * 4096));
  Open(false).VerifyWithFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.LastCaption(), "一致しました。  1.0MByte");
  m_pDisk->BackupToFile((m_dir / "copy.vrk").string(), m_strDigest);
  EXPECT_EQ(m_host.LastCaption(), "読込が完了しました。 1.0MByte");
  m_sim.Disk(DISK).nWriteFailAt = 150 * 4096;
  m_pDisk.reset();
  CScriptedMessageBox boxes;
  Open(true).RestoreFromFile(m_strImage, m_strDigest);
  EXPECT_EQ(m_host.LastCaption(), "書込を中止しました。書込エラー(0.4MB)");
}

}  // namespace
