/*
 * Reads the version record back out of an ELF executable without loading it. The identification
 * bytes pick the 32- or 64-bit header layout, and the section header table is walked to the
 * section named kVersionSectionName. The first 52 bytes of that section become the record that
 * GetVersionStringOf formats. Every read goes through CExecutableFile, which refuses any range
 * outside the file, so a damaged or foreign file yields "?" rather than an error.
 */
#include "app/Version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/VersionRecord.h"

namespace {

// Section tables beyond this are no executable of ours.
constexpr std::uint64_t kMaxSections = 1u << 20;

class CExecutableFile {
public:
  // O_NONBLOCK keeps the open of a FIFO from hanging; anything that is not a regular file leaves
  // m_nSize at 0, so every later Read fails.
  explicit CExecutableFile(const std::string& strPath)
      : m_hFile(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    struct stat st {};
    if (m_hFile >= 0 && ::fstat(m_hFile, &st) == 0 && S_ISREG(st.st_mode))
      m_nSize = static_cast<std::uint64_t>(st.st_size);
  }
  ~CExecutableFile() {
    if (m_hFile >= 0)
      ::close(m_hFile);
  }
  CExecutableFile(const CExecutableFile&) = delete;
  CExecutableFile& operator=(const CExecutableFile&) = delete;

  // Reads exactly nBytes at nOffset, all of which must lie inside the file.
  bool Read(std::uint64_t nOffset, void* pBuffer, std::size_t nBytes) const {
    // Compares nBytes with the room left after nOffset, so a huge offset cannot wrap the sum.
    if (nOffset > m_nSize || nBytes > m_nSize - nOffset)
      return false;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nBytes > 0) {
      // pread may return fewer bytes than asked, and the loop continues from where it stopped; a
      // zero return (the file shrank) or an error ends it with false.
      const ssize_t nRead = ::pread(m_hFile, pBytes, nBytes, static_cast<off_t>(nOffset));
      if (nRead <= 0)
        return false;
      pBytes += nRead;
      nOffset += static_cast<std::uint64_t>(nRead);
      nBytes -= static_cast<std::size_t>(nRead);
    }
    return true;
  }

private:
  int m_hFile;
  std::uint64_t m_nSize = 0;
};

template <typename Shdr> bool ReadSection(const CExecutableFile& file, std::uint64_t nTable, std::uint64_t nEntrySize,
                                          std::uint64_t nIndex, Shdr& section) {
  // Steps by the header's entry size, so entries larger than Shdr are stepped over; only the first
  // sizeof(Shdr) bytes of each are read.
  return file.Read(nTable + nIndex * nEntrySize, &section, sizeof section);
}

template <typename Shdr>
bool HasName(const CExecutableFile& file, const Shdr& names, std::uint32_t nName, const char* pszWanted) {
  const std::size_t nLength = std::strlen(pszWanted) + 1; // with its terminating NUL
  // The wanted name with its NUL must fit in the name table from nName on; a SHT_NOBITS table has
  // no bytes in the file.
  if (names.sh_type == SHT_NOBITS || nName > names.sh_size || nLength > names.sh_size - nName)
    return false;
  // A wanted name longer than 63 characters never matches.
  char achName[64];
  if (nLength > sizeof achName || !file.Read(names.sh_offset + nName, achName, nLength))
    return false;
  return std::memcmp(achName, pszWanted, nLength) == 0;
}

// Finds the version section through the section header table of an ELF
// file of one class (32 or 64 bit) and reads the record from it.
template <typename Ehdr, typename Shdr>
std::optional<VersionRecord> FindRecord(const CExecutableFile& file) {
  Ehdr header{};
  if (!file.Read(0, &header, sizeof header) || header.e_shoff == 0 || header.e_shentsize < sizeof(Shdr))
    return std::nullopt;
  const std::uint64_t nTable = header.e_shoff;
  const std::uint64_t nEntrySize = header.e_shentsize;
  Shdr first{};
  if (!ReadSection(file, nTable, nEntrySize, 0, first))
    return std::nullopt;
  // Files with very many sections keep the count and the name table's index
  // in the first section header.
  const std::uint64_t nSections = header.e_shnum != 0 ? header.e_shnum : first.sh_size;
  const std::uint64_t nNamesIndex = header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : first.sh_link;
  Shdr names{};
  if (nSections > kMaxSections || nNamesIndex >= nSections || !ReadSection(file, nTable, nEntrySize, nNamesIndex, names))
    return std::nullopt;
  // Index 0 is the reserved null section, so the search begins at 1.
  for (std::uint64_t nIndex = 1; nIndex < nSections; ++nIndex) {
    Shdr section{};
    if (!ReadSection(file, nTable, nEntrySize, nIndex, section))
      return std::nullopt;
    if (!HasName(file, names, section.sh_name, kVersionSectionName))
      continue;
    VersionRecord record{};
    // The first section with the name decides: if it is too small or unreadable, the search ends
    // instead of moving on.
    if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof record ||
        !file.Read(section.sh_offset, &record, sizeof record))
      return std::nullopt;
    return record;
  }
  return std::nullopt;
}

std::optional<VersionRecord> ReadVersionRecord(const std::string& strPath) {
  const CExecutableFile file(strPath);
  unsigned char achIdent[EI_NIDENT] = {};
  if (!file.Read(0, achIdent, sizeof achIdent) || std::memcmp(achIdent, ELFMAG, SELFMAG) != 0)
    return std::nullopt;
  // The record is copied raw into native integers, so a file of the other byte order is refused.
  const unsigned char chNativeData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (achIdent[EI_DATA] != chNativeData)
    return std::nullopt;
  if (achIdent[EI_CLASS] == ELFCLASS64)
    return FindRecord<Elf64_Ehdr, Elf64_Shdr>(file);
  if (achIdent[EI_CLASS] == ELFCLASS32)
    return FindRecord<Elf32_Ehdr, Elf32_Shdr>(file);
  return std::nullopt;
}

} // namespace

std::string GetVersionStringOf(const std::string& strPath) {
  const std::optional<VersionRecord> record = ReadVersionRecord(strPath);
  if (!record || record->dwSignature != kVersionSignature)
    return "?";
  char achText[32];
  std::snprintf(achText, sizeof achText, "%d.%d.%d.%d", static_cast<int>(record->dwFileVersionMS >> 16),
                static_cast<int>(record->dwFileVersionMS & 0xFFFF), static_cast<int>(record->dwFileVersionLS >> 16),
                static_cast<int>(record->dwFileVersionLS & 0xFFFF));
  return achText;
}

std::string GetVersionString() {
  // Opening the link opens the running file itself, even when its path has
  // since been moved or replaced.
  return GetVersionStringOf("/proc/self/exe");
}
