// What every engine does alike, as one table over the engines: the total of
// a disk of 8 GiB, the medium read rather than the cache, the flush and the
// partition table re-read after writing, an image that cannot be opened.
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "EngineFixture.h"

namespace {

enum class Engine { Backup, Restore, Fill, Verify };

// SCOPED_TRACE prints this name, so a failure inside a loop over engines says which engine it came
// from.
const char* NameOf(Engine engine) {
  switch (engine) {
    case Engine::Backup: return "Backup";
    case Engine::Restore: return "Restore";
    case Engine::Fill: return "Fill";
    case Engine::Verify: return "Verify";
  }
  return "";
}

class EachEngine : public EngineFixture {
protected:
  // Runs engine on the disk opened as it needs it, with strPath as its image.
  EngineEnd Run(Engine engine, const std::string& strPath) {
    // Backup and Verify open the disk with false and Restore and Fill with true. Fill ignores
    // strPath and writes 0xFF over the disk.
    switch (engine) {
      case Engine::Backup: return Open(false).Backup(strPath, m_strDigest);
      case Engine::Restore: return Open(true).Restore(strPath, m_strDigest);
      case Engine::Fill: return Open(true).Fill(0xFF);
      case Engine::Verify: return Open(false).Verify(strPath, m_strDigest);
    }
    // This line is reached only for a value outside the four enumerators.
    return EngineEnd::NotStarted;
  }
  // An image of nBytes that reads as zeros, without taking the space.
  void SparseImage(std::uint64_t nBytes) {
    { std::ofstream create(m_strImage); }
    // The ofstream block creates the file first, because truncate does not create a missing path.
    // Extending the file this way leaves it reading as zeros over the whole length.
    ASSERT_EQ(::truncate(m_strImage.c_str(), static_cast<off_t>(nBytes)), 0);
  }
};

// 8 << 30 bytes is 8,589,934,592, which does not fit in 32 bits (at most 4,294,967,295). A byte
// total kept in 32 bits would wrap. The expected first captions show 8192.0MB, and the expected
// range is 16,777,216 sectors.
TEST_F(EachEngine, EightGibibyteTotalDoesNotWrap) {
  struct Case {
    Engine engine;
    const char* pszFirstCaption;
  };
  const Case cases[] = {
      {Engine::Backup, "reading (0.0MB/8192.0MB) ESC:Cancel"},
      {Engine::Restore, "Writing (0.0MB/8192.0MB) ESC:Cancel"},
      {Engine::Fill, "Writing (0.0MB/8192.0MB) ESC:Cancel"},
  };
  AddDisk(std::uint64_t{8} << 21);  // 16,777,216 sectors of 512 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.engine));
    // Each engine gets a freshly made 8 GiB image.
    SparseImage(std::uint64_t{8} << 30);
    // The host is reset so that Ranges and Captions hold only this engine's run. Cancelling at the
    // first poll, with the scripted Yes, ends the run while the first caption still shows 0.0MB.
    m_host = CRecordingHost();
    m_host.m_cancelAtPolls = {1};
    CScriptedMessageBox boxes({IDYES});
    EXPECT_EQ(Run(c.engine, m_strImage), EngineEnd::Cancelled);
    EXPECT_EQ(m_host.Ranges(), Positions{16777216});
    ASSERT_FALSE(m_host.Captions().empty());
    EXPECT_EQ(m_host.Captions().front(), c.pszFirstCaption);
  }
}

TEST_F(EachEngine, ReadingEnginesReadTheMediumNotTheCache) {
  AddDisk(250).bPattern = true;
  for (const Engine engine : {Engine::Backup, Engine::Verify}) {
    SCOPED_TRACE(NameOf(engine));
    // The image is rewritten with the disk's own bytes for each engine, so Verify finds them equal
    // and both engines complete.
    WriteImage(DiskBytes(0, 250 * 512));
    EXPECT_EQ(Run(engine, m_strImage), EngineEnd::Completed);
    ASSERT_GE(FirstCall(SimCallKind::DropCache), 0);
    // The cache must be dropped before the first read, so the bytes read come from the medium and
    // not from pages cached earlier.
    EXPECT_LT(FirstCall(SimCallKind::DropCache), FirstCall(SimCallKind::ReadAt));
  }
}

TEST_F(EachEngine, WritingEnginesFlushBeforeTheDoneCaptionAndRereadThePartitionTable) {
  // The disk has 300 sectors and the image has 250. Restore writes the image's sectors, while Fill
  // writes the whole disk and ignores the image.
  AddDisk(300);
  for (const Engine engine : {Engine::Restore, Engine::Fill}) {
    SCOPED_TRACE(NameOf(engine));
    WriteImage(PatternBytes(250 * 512));
    m_host = CRecordingHost();
    EXPECT_EQ(Run(engine, m_strImage), EngineEnd::Completed);
    ASSERT_GE(LastCall(SimCallKind::Flush), 0);
    // The last flush must follow the last write, and the partition table re-read must follow that
    // flush.
    EXPECT_GT(LastCall(SimCallKind::Flush), LastCall(SimCallKind::WriteAt));
    EXPECT_GT(LastCall(SimCallKind::RereadPartitions), LastCall(SimCallKind::Flush));
    EXPECT_NE(m_host.LastCaption().find("Writing has completed."), std::string::npos) << m_host.LastCaption();
  }
}

TEST_F(EachEngine, AnImageThatCannotBeOpenedShowsNothingAndSaysWhyInTheOutcome) {
  AddDisk(250);
  for (const Engine engine : {Engine::Restore, Engine::Verify}) {
    SCOPED_TRACE(NameOf(engine));
    m_host = CRecordingHost();
    // UNTOUCHED is a sentinel; finding it unchanged shows the engine never wrote a digest.
    m_strDigest = UNTOUCHED;
    // With no scripted answers, any box the engine shows would still be recorded in m_asked.
    CScriptedMessageBox boxes;
    // No file named missing.vrk is ever created in m_dir, so opening the image fails with ENOENT.
    EXPECT_EQ(Run(engine, (m_dir / "missing.vrk").string()), EngineEnd::NotStarted);
    EXPECT_TRUE(boxes.m_asked.empty());
    EXPECT_TRUE(m_host.m_events.empty());
    EXPECT_EQ(m_strDigest, UNTOUCHED);
    EXPECT_EQ(m_sim.CountCalls(SimCallKind::WriteAt), 0);
    // The cause comes back in the outcome rather than a box. It names the image side, the errno,
    // and the seam's text for that errno.
    const RunOutcome& outcome = m_pDisk->Outcome();
    EXPECT_EQ(outcome.eSide, RunSide::Image);
    EXPECT_EQ(outcome.nError, ENOENT);
    EXPECT_EQ(outcome.strReason, m_sim.ErrorText(ENOENT));
  }
}

}  // namespace
