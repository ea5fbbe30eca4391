#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "device/FullTransfer.h"
#include "device/linux/LinuxDeviceSeam.h"
#include "device/linux/PosixRequest.h"

// Image files are held with an exclusive flock while open, so two runs of the
// program (or a run and another program that locks) never share one image.

namespace {

// Opens an existing image for reading. Only a regular file is an image: a
// pipe would block the run forever and a device would read as anything but
// the image, so neither is opened further than needed to tell.
int OpenToRead(const std::string& strPath, int& fd) {
  fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int nError = 0;
  if (::fstat(fd, &st) != 0) {
    nError = errno;
  } else if (S_ISDIR(st.st_mode)) {
    nError = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    nError = EINVAL;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    nError = errno;
  }
  if (nError != 0) {
    ::close(fd);
    fd = NO_HANDLE;
  }
  return nError;
}

// Takes the old image at strPath out of the way of a new one. A regular file
// is locked first, so that one another run is writing is refused and left
// whole; a link is removed, and what it pointed to stays untouched. The
// lock on the old file is held in fdOld until the new file has its own, and
// old holds that file's status (only when fdOld is set).
int RemoveOldImage(const std::string& strPath, int& fdOld, struct stat& old) {
  fdOld = NO_HANDLE;
  old = {};
  struct stat st {};
  if (::lstat(strPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return ::unlink(strPath.c_str()) == 0 ? 0 : errno;
  // A device, pipe or socket is never an old image: deleting a disk's node
  // helps nobody.
  if (!S_ISREG(st.st_mode)) return EPERM;
  fdOld = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fdOld < 0) return errno;
  int nError = 0;
  if (::fstat(fdOld, &old) != 0 || ::flock(fdOld, LOCK_EX | LOCK_NB) != 0 || ::unlink(strPath.c_str()) != 0)
    nError = errno;
  if (nError != 0) {
    ::close(fdOld);
    fdOld = NO_HANDLE;
  }
  return nError;
}

// A new image in place of an old one is readable by whom the old one was:
// its permission bits (without set-id and sticky bits) and, where this
// process may give it (EPERM otherwise), its group. Where the group cannot
// be kept, the group's bits go, so that no other group gains access to the
// disk's data. A file system without permission bits of its own (FAT,
// exFAT) refuses to change them; its mount options decide them.
int KeepAccess(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  mode_t nMode = old.st_mode & 0777;
  if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    if (errno != EPERM) return errno;
    nMode &= ~static_cast<mode_t>(0070);
  }
  if (::fchmod(fd, nMode) != 0 && errno != EPERM && errno != EOPNOTSUPP) return errno;
  return 0;
}

// A whole disk's image holds whatever the disk held (keys, passwords): a
// new one is created readable by its owner alone (0600, narrowed further by
// the umask), a replaced one keeps the old one's access.
int CreateImage(const std::string& strPath, int& fd) {
  int fdOld = NO_HANDLE;
  struct stat old {};
  if (const int nError = RemoveOldImage(strPath, fdOld, old); nError != 0) return nError;
  // O_EXCL: a file that appeared at the path since (another run's) is
  // refused, never truncated; O_NOFOLLOW: nor is a link followed.
  fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int nError = fd < 0 ? errno : 0;
  if (nError == 0 && fdOld != NO_HANDLE) nError = KeepAccess(fd, old);
  if (nError == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) nError = errno;
  if (nError != 0 && fd >= 0) ::close(fd);
  if (fdOld != NO_HANDLE) ::close(fdOld);
  if (nError != 0) fd = NO_HANDLE;
  return nError;
}

}  // namespace

int LinuxDeviceSeam::GetFileStatus(const std::string& strPath, FileStatus& status) {
  status = FileStatus{};
  struct stat st {};
  if (::lstat(strPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  status.bLink = S_ISLNK(st.st_mode);
  if (status.bLink && ::stat(strPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  status.bExists = true;
  status.bDirectory = S_ISDIR(st.st_mode);
  status.bSpecial = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  status.nSize = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int LinuxDeviceSeam::OpenFile(const std::string& strPath, FileMode mode, OsHandle& hFile) {
  hFile = NO_HANDLE;
  int fd = NO_HANDLE;
  const int nError = mode == FileMode::ReadExisting ? OpenToRead(strPath, fd) : CreateImage(strPath, fd);
  if (nError == 0) hFile = fd;
  return nError;
}

int LinuxDeviceSeam::ReadFile(OsHandle hFile, void* pData, std::size_t nBytes, std::size_t& nDone) {
  auto* pBytes = static_cast<char*>(pData);
  return ReadFully(nBytes, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::read(hFile, pBytes + nAt, nAsk), nMoved);
  });
}

int LinuxDeviceSeam::WriteFile(OsHandle hFile, const void* pData, std::size_t nBytes,
                               std::size_t& nDone) {
  const auto* pBytes = static_cast<const char*>(pData);
  return WriteFully(nBytes, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::write(hFile, pBytes + nAt, nAsk), nMoved);
  });
}

int LinuxDeviceSeam::GetFileSize(OsHandle hFile, std::uint64_t& nBytes) {
  nBytes = 0;
  struct stat st {};
  if (::fstat(hFile, &st) != 0) return errno;
  nBytes = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int LinuxDeviceSeam::CommitFile(OsHandle hFile) {
  int nError = ::fsync(hFile) == 0 ? 0 : errno;
  // The descriptor is gone after close whatever it answers; a failure there
  // (a network file system's late write error) still means lost data.
  if (::close(hFile) != 0 && nError == 0) nError = errno;
  return nError;
}

int LinuxDeviceSeam::ReadFileAt(OsHandle hFile, std::uint64_t nOffset, void* pData, std::size_t nBytes,
                                std::size_t& nDone) {
  auto* pBytes = static_cast<char*>(pData);
  return ReadFully(nBytes, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::pread(hFile, pBytes + nAt, nAsk, static_cast<off_t>(nOffset + nAt)), nMoved);
  });
}

int LinuxDeviceSeam::WriteFileAt(OsHandle hFile, std::uint64_t nOffset, const void* pData,
                                 std::size_t nBytes, std::size_t& nDone) {
  const auto* pBytes = static_cast<const char*>(pData);
  return WriteFully(nBytes, nDone, [&](std::size_t nAt, std::size_t nAsk, std::size_t& nMoved) {
    return PosixRequest(::pwrite(hFile, pBytes + nAt, nAsk, static_cast<off_t>(nOffset + nAt)), nMoved);
  });
}

int LinuxDeviceSeam::RenameFile(const std::string& strFrom, const std::string& strTo) {
  return ::rename(strFrom.c_str(), strTo.c_str()) == 0 ? 0 : errno;
}

int LinuxDeviceSeam::RemoveFile(const std::string& strPath) {
  return ::unlink(strPath.c_str()) == 0 ? 0 : errno;
}

int LinuxDeviceSeam::SetFileSize(OsHandle hFile, std::uint64_t nBytes) {
  while (::ftruncate(hFile, static_cast<off_t>(nBytes)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}
