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
