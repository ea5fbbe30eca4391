#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The fuzz input as a file that a reader opens by its name, as the program
// opens the files it is given: one memory-backed file per process, emptied
// and filled again for every input, named through /proc/self/fd. Nothing
// touches the disk, and every open is a fresh one of the same file.
class CFuzzInputFile {
public:
  CFuzzInputFile() : m_fd(::memfd_create("vodrak-fuzz-input", MFD_CLOEXEC)) {
    if (m_fd < 0) std::abort();
    m_strPath = "/proc/self/fd/" + std::to_string(m_fd);
  }
  ~CFuzzInputFile() { ::close(m_fd); }
  CFuzzInputFile(const CFuzzInputFile&) = delete;
  CFuzzInputFile& operator=(const CFuzzInputFile&) = delete;

  // Makes the file hold exactly the nBytes at pData; its path. A failure
  // here is the harness's own and ends the run.
  const std::string& Hold(const std::uint8_t* pData, std::size_t nBytes) {
    if (::ftruncate(m_fd, 0) != 0) std::abort();
    std::size_t nDone = 0;
    while (nDone < nBytes) {
      const ssize_t n = ::pwrite(m_fd, pData + nDone, nBytes - nDone, static_cast<off_t>(nDone));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) std::abort();
      nDone += static_cast<std::size_t>(n);
    }
    return m_strPath;
  }

private:
  int m_fd;
  std::string m_strPath;
};
