#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "device/LinuxDeviceSeam.h"

// Image files are held with an exclusive flock while open, so two runs of the
// program (or a run and another program that locks) never share one image.

int LinuxDeviceSeam::GetFileStatus(const std::string& strPath, FileStatus& status) {
  status = FileStatus{};
  struct stat st {};
  if (::stat(strPath.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  status.bExists = true;
  status.bDirectory = S_ISDIR(st.st_mode);
  status.bSpecial = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  status.nSize = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int LinuxDeviceSeam::OpenFile(const std::string& strPath, FileMode mode, OsHandle& hFile) {
  hFile = NO_HANDLE;
  // Never O_TRUNC here: a file still held by another run must be refused by
  // the lock before a single byte of it is lost.
  const int nFlags = mode == FileMode::ReadExisting ? O_RDONLY : (O_WRONLY | O_CREAT);
  const int fd = ::open(strPath.c_str(), nFlags | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat st {};
  int nError = 0;
  if (::fstat(fd, &st) != 0) {
    nError = errno;
  } else if (S_ISDIR(st.st_mode)) {
    nError = EISDIR;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    nError = errno;
  } else if (mode == FileMode::CreateAlways && ::ftruncate(fd, 0) != 0) {
    nError = errno;
  }
  if (nError != 0) {
    ::close(fd);
    return nError;
  }
  hFile = fd;
  return 0;
}

int LinuxDeviceSeam::ReadFile(OsHandle hFile, void* pData, std::size_t nBytes, std::size_t& nDone) {
  nDone = 0;
  auto* pBytes = static_cast<char*>(pData);
  while (nDone < nBytes) {
    const ssize_t n = ::read(hFile, pBytes + nDone, nBytes - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    nDone += static_cast<std::size_t>(n);
  }
  return 0;
}

int LinuxDeviceSeam::WriteFile(OsHandle hFile, const void* pData, std::size_t nBytes,
                               std::size_t& nDone) {
  nDone = 0;
  const auto* pBytes = static_cast<const char*>(pData);
  while (nDone < nBytes) {
    const ssize_t n = ::write(hFile, pBytes + nDone, nBytes - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    nDone += static_cast<std::size_t>(n);
  }
  return 0;
}

int LinuxDeviceSeam::GetFileSize(OsHandle hFile, std::uint64_t& nBytes) {
  nBytes = 0;
  struct stat st {};
  if (::fstat(hFile, &st) != 0) return errno;
  nBytes = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int LinuxDeviceSeam::RemoveFile(const std::string& strPath) {
  return ::unlink(strPath.c_str()) == 0 ? 0 : errno;
}
