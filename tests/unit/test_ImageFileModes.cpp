#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/linux/LinuxDeviceSeam.h"

// Who may read an image the program writes: a whole disk's image holds its
// keys and passwords. Real files in a temporary folder, through the Linux
// back end's creation of an image.
namespace {

namespace fs = std::filesystem;

constexpr mode_t NO_OLD = static_cast<mode_t>(-1);

// Sets the process's umask for a scope.
class CUmask {
public:
  explicit CUmask(mode_t nMask) : m_nOld(::umask(nMask)) {}
  ~CUmask() { ::umask(m_nOld); }

private:
  mode_t m_nOld;
};

class ImageFileModes : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_modes_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ::chmod(m_dir.c_str(), 0777);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string OldImage(const std::string& strName, mode_t nMode) {
    const std::string strPath = (m_dir / strName).string();
    std::ofstream(strPath) << "old image";
    EXPECT_EQ(::chmod(strPath.c_str(), nMode), 0);
    return strPath;
  }
  // Creates the image at strPath as Backup does; its mode, or -1.
  static int CreatedMode(const std::string& strPath) {
    LinuxDeviceSeam seam;
    OsHandle hFile = NO_HANDLE;
    if (seam.OpenFile(strPath, FileMode::CreateAlways, hFile) != 0) return -1;
    struct stat st {};
    const int nMode = ::fstat(hFile, &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    seam.Close(hFile);
    return nMode;
  }

  fs::path m_dir;
};

TEST_F(ImageFileModes, NewImageIsPrivateAndReplacedOneKeepsItsMode) {
  struct Case {
    const char* pszWhat;
    mode_t nOldMode;  // NO_OLD: no file at the path
    mode_t nUmask;
    int nMode;
  };
  const Case cases[] = {
      {"new image", NO_OLD, 022, 0600},
      {"new image, nothing masked", NO_OLD, 0, 0600},
      {"new image, narrower mask", NO_OLD, 0277, 0400},
      {"private image replaced", 0600, 022, 0600},
      {"group-readable image replaced", 0640, 022, 0640},
      {"world-readable image replaced under a private mask", 0644, 077, 0644},
      {"read-only image replaced", 0400, 022, 0400},
      {"set-id bits are not kept", 06755, 022, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    const std::string strPath = (m_dir / "card.vrk").string();
    fs::remove(strPath);
    if (c.nOldMode != NO_OLD) OldImage("card.vrk", c.nOldMode);
    CUmask mask(c.nUmask);
    EXPECT_EQ(CreatedMode(strPath), c.nMode);
  }
}

// A link at the path is replaced, not followed: the new image is a new
// file, private, and the file the link pointed to keeps its mode.
TEST_F(ImageFileModes, ImageInPlaceOfALinkIsNewAndPrivate) {
  const std::string strTarget = OldImage("elsewhere.vrk", 0644);
  const std::string strPath = (m_dir / "card.vrk").string();
  fs::create_symlink(strTarget, strPath);
  CUmask mask(022);
  EXPECT_EQ(CreatedMode(strPath), 0600);
  EXPECT_EQ(fs::status(strTarget).permissions(), fs::perms(0644));
}

// The old image's group is kept where the user may give it (root may);
// a user who may not (not a member) gets the new image without the group's
// bits, so that no other group gains access.
TEST_F(ImageFileModes, GroupIsKeptWhereItMayBeGivenElseItsBitsGo) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to act as another user";
  constexpr uid_t NOBODY = 65534;
  const group* pDisk = ::getgrnam("disk");
  if (!pDisk) GTEST_SKIP() << "skipped: no group 'disk'";
  const gid_t nDiskGroup = pDisk->gr_gid;
  const std::string strPath = OldImage("card.vrk", 0640);
  ASSERT_EQ(::chown(strPath.c_str(), 0, nDiskGroup), 0);
  {
    CUmask mask(022);
    EXPECT_EQ(CreatedMode(strPath), 0640);
  }
  struct stat st {};
  ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, nDiskGroup);

  ASSERT_EQ(::chown(strPath.c_str(), NOBODY, nDiskGroup), 0);
  ASSERT_EQ(::chmod(strPath.c_str(), 0640), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
    ::umask(022);
    ::_exit(CreatedMode(strPath) < 0 ? 1 : 0);
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NOBODY);
  EXPECT_NE(st.st_gid, nDiskGroup);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
