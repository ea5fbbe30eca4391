#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imagefile/usage/DiskUsage.h"

// Disk images made by the real tools of the field (mkfs.vfat, mkfs.exfat,
// mkfs.ext4, sfdisk, mtools) in a scratch folder, for the tests of the
// readers that find which bytes of a disk are in use. Files written into
// them carry a pattern whose every 512-byte block starts with a marker, so
// that a test finds each block of file data on the image and can ask
// whether the ranges found hold it.
namespace usage_images {

inline constexpr std::size_t BLOCK = 512;
inline constexpr char MARKER[] = "VODRAK-USED-BLOCK";
// The marker of files written and then deleted: their blocks are free.
inline constexpr char FREED_MARKER[] = "VODRAK-FREED-BLOCK";

// The path of a tool, looked up in the folders of system tools too (a
// user's PATH may leave them out); empty when it is not installed.
inline std::string ToolPath(const std::string& strName) {
  std::string strPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  strPath += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream dirs(strPath);
  for (std::string strDir; std::getline(dirs, strDir, ':');) {
    if (strDir.empty()) continue;
    const std::string strFile = strDir + "/" + strName;
    if (::access(strFile.c_str(), X_OK) == 0) return strFile;
  }
  return "";
}

// Runs a shell command line with its output kept from the test's; its exit
// status (-1 when it did not end normally).
inline int RunTool(const std::string& strCommand) {
  const int nStatus = std::system(("exec >/dev/null 2>&1; " + strCommand).c_str());
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// The standard output of a shell command line.
inline std::string Output(const std::string& strCommand) {
  std::string strText;
  if (FILE* pipe = ::popen((strCommand + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) strText.append(buffer, n);
    ::pclose(pipe);
  }
  return strText;
}

inline std::string Quoted(const std::string& strText) { return "'" + strText + "'"; }

// A scratch folder, removed with what it holds.
class CScratch {
public:
  CScratch() {
    std::string strTemplate = (std::filesystem::temp_directory_path() / "vodrak-usage-XXXXXX").string();
    if (::mkdtemp(strTemplate.data()) != nullptr) m_dir = strTemplate;
  }
  ~CScratch() {
    std::error_code error;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, error);
  }
  CScratch(const CScratch&) = delete;
  CScratch& operator=(const CScratch&) = delete;
  std::string Path(const std::string& strName) const { return (m_dir / strName).string(); }

private:
  std::filesystem::path m_dir;
};

// Content of nBlocks blocks of 512 bytes, each starting with pszMarker and
// its own number from nFirst, then bytes that differ from block to block.
inline std::string Pattern(std::uint64_t nFirst, std::uint64_t nBlocks, const char* pszMarker = MARKER) {
  std::string strData(nBlocks * BLOCK, '\0');
  for (std::uint64_t n = 0; n < nBlocks; ++n) {
    const std::string strHead = std::string(pszMarker) + std::to_string(nFirst + n) + ":";
    char* pBlock = strData.data() + n * BLOCK;
    std::memcpy(pBlock, strHead.data(), strHead.size());
    std::memset(pBlock + strHead.size(), 'a' + static_cast<int>((nFirst + n) % 26), BLOCK - strHead.size());
  }
  return strData;
}

inline bool WriteFile(const std::string& strPath, const std::string& strData) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file.write(strData.data(), static_cast<std::streamsize>(strData.size()));
  file.close();
  return file.good();
}

inline std::vector<std::uint8_t> ReadWhole(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  std::error_code error;
  std::vector<std::uint8_t> data(std::filesystem::file_size(strPath, error));
  file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (error || !file) data.clear();
  return data;
}

// Copies the file at strFrom into the file at strInto from byte nOffset on.
inline bool CopyInto(const std::string& strFrom, const std::string& strInto, std::uint64_t nOffset) {
  const auto data = ReadWhole(strFrom);
  const int fd = ::open(strInto.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bOk = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(nOffset)) ==
                   static_cast<ssize_t>(data.size());
  return ::close(fd) == 0 && bOk;
}

// Reads of an image in memory, as FindDiskUsage takes them; reads beyond
// its end fail with EIO.
inline DiskReadFn MemoryRead(const std::vector<std::uint8_t>& image) {
  return [&image](std::uint64_t nOffset, std::uint8_t* pData, std::size_t nBytes) {
    if (nOffset > image.size() || nBytes > image.size() - nOffset) return EIO;
    std::memcpy(pData, image.data() + nOffset, nBytes);
    return 0;
  };
}

inline std::uint64_t MappedBytes(const CDiskUsage& usage) {
  std::uint64_t nBytes = 0;
  for (const auto& range : usage.ranges) nBytes += range.nBytes;
  return nBytes;
}

// Bytes of [nOffset, nOffset + nBytes) the ranges hold.
inline std::uint64_t MappedWithin(const CDiskUsage& usage, std::uint64_t nOffset, std::uint64_t nBytes) {
  std::uint64_t nHeld = 0;
  for (const auto& range : usage.ranges) {
    const std::uint64_t nFirst = std::max(range.nOffset, nOffset);
    const std::uint64_t nEnd = std::min(range.nOffset + range.nBytes, nOffset + nBytes);
    if (nEnd > nFirst) nHeld += nEnd - nFirst;
  }
  return nHeld;
}

inline bool Holds(const CDiskUsage& usage, std::uint64_t nOffset, std::uint64_t nBytes) {
  return MappedWithin(usage, nOffset, nBytes) == nBytes;
}

// Byte offsets of the image's blocks that start with pszMarker: blocks of
// file data, or of deleted files.
inline std::vector<std::uint64_t> PatternBlocks(const std::vector<std::uint8_t>& image, const char* pszMarker = MARKER) {
  std::vector<std::uint64_t> blocks;
  const std::size_t nMarker = std::strlen(pszMarker);
  for (std::uint64_t n = 0; n + BLOCK <= image.size(); n += BLOCK)
    if (std::memcmp(image.data() + n, pszMarker, nMarker) == 0) blocks.push_back(n);
  return blocks;
}

// The ranges are in order, apart, within the disk, whole sectors.
inline void ExpectTidy(const CDiskUsage& usage, std::uint64_t nDiskBytes, std::uint32_t nBps) {
  std::uint64_t nEnd = 0;
  for (std::size_t i = 0; i < usage.ranges.size(); ++i) {
    const auto& range = usage.ranges[i];
    EXPECT_GT(range.nBytes, 0u) << "range " << i;
    EXPECT_TRUE(i == 0 || range.nOffset > nEnd) << "range " << i << " touches or overlaps the one before";
    EXPECT_LE(range.nOffset + range.nBytes, nDiskBytes) << "range " << i;
    EXPECT_EQ(range.nOffset % nBps, 0u) << "range " << i;
    EXPECT_EQ(range.nBytes % nBps, 0u) << "range " << i;
    nEnd = range.nOffset + range.nBytes;
  }
}

inline std::string NotesText(const CDiskUsage& usage) {
  std::string strText;
  for (const auto& strNote : usage.notes) strText += strNote + "\n";
  return strText;
}

// The usage of a disk of 512-byte sectors whose volumes every reader reads:
// found without a failed read, tidy, and no partition mapped whole.
inline CDiskUsage CleanUsage(const std::vector<std::uint8_t>& disk) {
  CDiskUsage usage;
  EXPECT_EQ(FindDiskUsage(MemoryRead(disk), disk.size(), 512, usage), 0);
  ExpectTidy(usage, disk.size(), 512);
  EXPECT_TRUE(usage.notes.empty()) << NotesText(usage);
  return usage;
}

// Every block of file data (blocks) is mapped, no block of a deleted file
// (freed).
inline void ExpectFilesMapped(const CDiskUsage& usage, const std::vector<std::uint64_t>& blocks,
                              const std::vector<std::uint64_t>& freed) {
  for (const std::uint64_t nAt : blocks) EXPECT_TRUE(Holds(usage, nAt, BLOCK)) << "file data at byte " << nAt;
  for (const std::uint64_t nAt : freed) EXPECT_FALSE(Holds(usage, nAt, BLOCK)) << "a deleted file's data at byte " << nAt;
}

// Where a volume lies on a disk made for a test.
enum class Layout { eWholeDisk, eMbr, eGpt };

inline const char* LayoutName(Layout layout) {
  return layout == Layout::eWholeDisk ? "whole disk" : layout == Layout::eMbr ? "MBR" : "GPT";
}

// The first byte of the one partition MakeDisk makes (sector 2048), and the
// room it leaves after it on a GPT disk for the backup entries and header.
inline constexpr std::uint64_t PARTITION_START = 1 << 20;
inline constexpr std::uint64_t GPT_TAIL = 1 << 20;

// Makes strDisk a disk holding the volume image strVolume: the volume itself
// (eWholeDisk), or one partition of type strType from sector 2048 under an
// MBR or a GPT made by sfdisk. The first byte of the volume on the disk, or
// UINT64_MAX when the disk could not be made.
// A partition nSizeDelta bytes larger (or smaller) than the volume it holds
// makes a file system that does not fit its partition.
inline std::uint64_t MakeDisk(const std::string& strVolume, const std::string& strDisk, Layout layout,
                              const std::string& strMbrType, const std::string& strGptType,
                              std::int64_t nSizeDelta = 0) {
  std::error_code error;
  const std::uint64_t nImage = std::filesystem::file_size(strVolume, error);
  if (error) return UINT64_MAX;
  const std::uint64_t nVolume = nImage + nSizeDelta;
  if (layout == Layout::eWholeDisk) {
    std::filesystem::copy_file(strVolume, strDisk, std::filesystem::copy_options::overwrite_existing, error);
    return error ? UINT64_MAX : 0;
  }
  const std::uint64_t nDisk = PARTITION_START + std::max(nVolume, nImage) + (layout == Layout::eGpt ? GPT_TAIL : 0);
  { std::ofstream(strDisk, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(strDisk, nDisk, error);
  if (error) return UINT64_MAX;
  const std::string strScript = std::string("label: ") + (layout == Layout::eMbr ? "dos" : "gpt") +
                                "\nstart=2048, size=" + std::to_string(nVolume / 512) +
                                ", type=" + (layout == Layout::eMbr ? strMbrType : strGptType) + "\n";
  if (RunTool("printf '" + strScript + "' | " + ToolPath("sfdisk") + " --no-reread --no-tell-kernel " + Quoted(strDisk)) != 0)
    return UINT64_MAX;
  return CopyInto(strVolume, strDisk, PARTITION_START) ? PARTITION_START : UINT64_MAX;
}

// Writes bytes into the file at strPath at nOffset.
inline bool PatchFile(const std::string& strPath, std::uint64_t nOffset, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(strPath.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool bOk = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(nOffset)) ==
                   static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && bOk;
}

// Makes a file of nBytes zeros at strPath.
inline bool MakeZeroFile(const std::string& strPath, std::uint64_t nBytes) {
  { std::ofstream(strPath, std::ios::binary | std::ios::trunc); }
  std::error_code error;
  std::filesystem::resize_file(strPath, nBytes, error);
  return !error;
}

}  // namespace usage_images
