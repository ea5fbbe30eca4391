/*
 * Tests when a finished run leaves the card ready to remove and what text then tells the user, on
 * a simulated device seam. LeavesCardToRemove judges from the operation's kind and the run's end
 * alone. CardRemovalText takes the seam, a disk number and whether to power the drive off, and
 * sets an out flag when the power-off is refused. SetUp fixes the interface language to English
 * and sets g_bIniMessages to 0 before each test, because the expected texts are English literals.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "app/Messages.h"
#include "app/UiLanguage.h"
#include "imaging/engines/CardRemoval.h"
#include "tests/support/SimDeviceSeam.h"

namespace {

// Only Restore and Fill that completed leave the card to remove; a failed or cancelled run does
// not, and neither does Backup or Verify even when completed.
TEST(CardRemoval, OnlyACompletedRestoreOrFillLeavesTheCardToRemove) {
  struct Case {
    COperation::Kind nKind;
    EngineEnd eEnd;
    bool bLeaves;
  } cases[] = {
      {COperation::Restore, EngineEnd::Completed, true}, {COperation::Fill, EngineEnd::Completed, true},
      {COperation::Restore, EngineEnd::Failed, false},   {COperation::Restore, EngineEnd::Cancelled, false},
      {COperation::Fill, EngineEnd::Failed, false},      {COperation::Backup, EngineEnd::Completed, false},
      {COperation::Verify, EngineEnd::Completed, false},
  };
  for (const Case& c : cases) {
    COperation op;
    op.nKind = c.nKind;
    RunOutcome outcome;
    outcome.eEnd = c.eEnd;
    // The kind and the end, as a number, name the failing row.
    EXPECT_EQ(LeavesCardToRemove(op, outcome), c.bLeaves) << c.nKind << " " << static_cast<int>(c.eEnd);
  }
}

class CardRemovalTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetUiLanguage(UiLanguage::English);
    g_bIniMessages = 0;
    m_sim.AddDisk(3, "sdb", 1 << 20);
    m_sim.AddVolume(3, "sdb", 0);
  }
  SimDeviceSeam m_sim;
};

// bRefused starts true to show that the call clears it when no power-off is asked.
TEST_F(CardRemovalTest, WithoutPowerOffTheDriveIsLeftAlone) {
  bool bRefused = true;
  EXPECT_EQ(CardRemovalText(m_sim, 3, false, bRefused), "Everything is written: the card can be removed.");
  EXPECT_FALSE(bRefused);
  EXPECT_EQ(m_sim.CountCalls(SimCallKind::PowerOffDisk), 0u);
}

TEST_F(CardRemovalTest, PowerOffOfThatDiskIsAskedAndItsRefusalTold) {
  struct Case {
    int nError;
    const char* pszReason;
    std::string strText;
  } cases[] = {
      {0, "", "Everything is written and the drive is powered off: the card can be removed."},
      {ENOTSUP, "the udisks2 service knows no drive for this disk",
       "Everything is written, but the drive could not be powered off: the udisks2 service knows no drive for this "
       "disk"},
      {EACCES, "", "Everything is written, but the drive could not be powered off: " + m_sim.ErrorText(EACCES)},
  };
  // Each case builds its own seam with a second disk, 4, so the checks show that power-off is
  // asked once and only for disk 3. An error of 0 powers off; ENOTSUP with a reason shows that
  // reason; EACCES with an empty reason falls back to the seam's text for the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nError);
    SimDeviceSeam sim;
    sim.AddDisk(3, "sdb", 1 << 20).nPowerOffError = c.nError;
    sim.Disk(3).strPowerOffReason = c.pszReason;
    sim.AddVolume(3, "sdb", 0);
    sim.AddDisk(4, "sdc", 1 << 20);
    bool bRefused = false;
    EXPECT_EQ(CardRemovalText(sim, 3, true, bRefused), c.strText);
    EXPECT_EQ(bRefused, c.nError != 0);
    const std::vector<SimCall> calls = sim.Calls(SimCallKind::PowerOffDisk);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].nDiskNumber, 3);
    // A drive that powered off vanishes from the seam; one that refused stays.
    EXPECT_EQ(sim.Disk(3).bVanished, c.nError == 0);
    EXPECT_FALSE(sim.Disk(4).bVanished);
  }
}

}  // namespace
