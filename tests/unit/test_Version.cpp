/*
 * Checks GetVersionStringOf against small 64-bit ELF files built in memory. Record fills a version
 * record, Bytes takes its raw bytes, ElfWith places them in a named section, and the fixture
 * writes each file into a fresh temporary directory. A readable record gives its four-part file
 * version, and every missing, short, mismatched or damaged input must give "?". Each damaged case
 * changes one field of a file that was first shown to read correctly.
 */
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Version.h"
#include "app/VersionRecord.h"

namespace {

namespace fs = std::filesystem;

VersionRecord Record(std::uint32_t dwFileVersionMS, std::uint32_t dwFileVersionLS) {
  VersionRecord record{};
  record.dwSignature = kVersionSignature;
  record.dwStrucVersion = kVersionStrucVersion;
  record.dwFileVersionMS = dwFileVersionMS;
  record.dwFileVersionLS = dwFileVersionLS;
  record.dwProductVersionMS = 0x00090009;
  record.dwProductVersionLS = 0x00090009;
  record.dwFileType = kVersionFileTypeApp;
  return record;
}

std::vector<unsigned char> Bytes(const VersionRecord& record) {
  // Raw copy of the whole struct, sizeof record bytes, in this machine's byte order.
  std::vector<unsigned char> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// A minimal 64-bit ELF file: the null section, the section name table and
// one section named strName holding data.
std::vector<unsigned char> ElfWith(const std::string& strName, const std::vector<unsigned char>& data,
                                   Elf64_Word nType = SHT_PROGBITS) {
  // Leading NUL at offset 0 for the null section's empty name, ".shstrtab" at offset 1, and
  // strName at offset 11; the sh_name fields below use these offsets.
  const std::string strNames = std::string("\0.shstrtab\0", 11) + strName + '\0';
  const std::size_t nNamesAt = sizeof(Elf64_Ehdr);
  const std::size_t nDataAt = nNamesAt + strNames.size();
  // For ".vodrak_version" and a 52-byte record, the names take 27 bytes at 64, the data runs from
  // 91 to 143, the table is rounded up to 144, and the file is 144 + 3 × 64 = 336 bytes.
  const std::size_t nTableAt = (nDataAt + data.size() + 7) & ~std::size_t{7};
  std::vector<unsigned char> file(nTableAt + 3 * sizeof(Elf64_Shdr));

  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shoff = nTableAt;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  header.e_shstrndx = 1;
  std::memcpy(file.data(), &header, sizeof header);
  std::memcpy(file.data() + nNamesAt, strNames.data(), strNames.size());
  // Skipped when empty, because an empty vector's data() may be a null pointer, which memcpy must
  // not receive.
  if (!data.empty())
    std::memcpy(file.data() + nDataAt, data.data(), data.size());

  // Entry 0 stays all zero as the null section. Entry 2 takes nType, so SHT_NOBITS gives a section
  // with a size but no bytes in the file.
  Elf64_Shdr aSections[3] = {};
  aSections[1].sh_name = 1;
  aSections[1].sh_type = SHT_STRTAB;
  aSections[1].sh_offset = nNamesAt;
  aSections[1].sh_size = strNames.size();
  aSections[2].sh_name = 11;
  aSections[2].sh_type = nType;
  aSections[2].sh_offset = nDataAt;
  aSections[2].sh_size = data.size();
  std::memcpy(file.data() + nTableAt, aSections, sizeof aSections);
  return file;
}

class VersionTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string strTemplate = (fs::temp_directory_path() / "vodrak-ver-XXXXXX").string();
    // mkdtemp replaces XXXXXX in the string's own buffer, so strTemplate then names the new
    // directory; a failure stops the test here.
    ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
    m_dir = strTemplate;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The counter gives each call a new file name, and the temporary stream closes at the end of the
  // statement, so the bytes are on disk before the path is returned.
  std::string Write(const std::vector<unsigned char>& bytes) {
    const fs::path path = m_dir / ("file" + std::to_string(m_nFiles++));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path m_dir;
  int m_nFiles = 0;
};

struct VersionCase {
  const char* pszWhat;
  std::vector<unsigned char> file;
  const char* pszExpected;
};

TEST_F(VersionTest, ReadsTheFileVersionOfTheRecord) {
  // longer is the record padded with 0xEE up to 80 bytes, shortRecord is cut to 51 bytes, and
  // badSignature carries a different signature value.
  const std::vector<unsigned char> record = Bytes(Record(0x00040005, 0x00060007));
  std::vector<unsigned char> longer(80, 0xEE);
  std::copy(record.begin(), record.end(), longer.begin());
  std::vector<unsigned char> shortRecord = Bytes(Record(0x00010002, 0x0003000A));
  shortRecord.resize(51);
  VersionRecord badSignature = Record(0x00010002, 0x0003000A);
  badSignature.dwSignature = 0xFEEF04BC;

  // ".vodrak_versio" lacks the last letter, so no section has the expected name. In the first case
  // 0x012C0004 gives 300.4.
  const VersionCase aCases[] = {
      {"1.2.300.4", ElfWith(".vodrak_version", Bytes(Record(0x00010002, 0x012C0004))), "1.2.300.4"},
      {"high word before low word", ElfWith(".vodrak_version", Bytes(Record(0x00010002, 0x0003000A))),
       "1.2.3.10"},
      {"every part at its limits", ElfWith(".vodrak_version", Bytes(Record(0xFFFF0000, 0x0000FFFF))),
       "65535.0.0.65535"},
      {"the release", ElfWith(".vodrak_version", Bytes(Record(0x00000009, 0x00090006))), "0.9.9.6"},
      {"a longer section uses its first 52 bytes", ElfWith(".vodrak_version", longer), "4.5.6.7"},
      {"no version section", ElfWith(".vodrak_versio", Bytes(Record(0x00010002, 0x0003000A))), "?"},
      {"section shorter than the record", ElfWith(".vodrak_version", shortRecord), "?"},
      {"wrong signature", ElfWith(".vodrak_version", Bytes(badSignature)), "?"},
      {"section without file content", ElfWith(".vodrak_version", Bytes(Record(0x00010002, 0x0003000A)), SHT_NOBITS),
       "?"},
      {"empty file", {}, "?"},
      {"not an executable", std::vector<unsigned char>(200, 'x'), "?"},
  };
  for (const VersionCase& c : aCases)
    EXPECT_EQ(GetVersionStringOf(Write(c.file)), c.pszExpected) << c.pszWhat;
}

TEST_F(VersionTest, DamagedFilesGiveAQuestionMark) {
  const std::vector<unsigned char> good = ElfWith(".vodrak_version", Bytes(Record(0x00010002, 0x0003000A)));
  // Baseline: the unchanged file reads, so each later "?" comes from its one changed field.
  ASSERT_EQ(GetVersionStringOf(Write(good)), "1.2.3.10");
  const auto Header = [](std::vector<unsigned char>& file) { return reinterpret_cast<Elf64_Ehdr*>(file.data()); };
  const auto Sections = [&](std::vector<unsigned char>& file) {
    // Reads e_shoff from the copy it is given, so that field must still be intact when this is
    // called.
    return reinterpret_cast<Elf64_Shdr*>(file.data() + Header(file)->e_shoff);
  };

  std::vector<unsigned char> truncated(good.begin(), good.end() - 10);
  std::vector<unsigned char> tableBeyondEnd = good;
  Header(tableBeyondEnd)->e_shoff = 1u << 30;
  std::vector<unsigned char> namesIndexOutOfRange = good;
  Header(namesIndexOutOfRange)->e_shstrndx = 7;
  std::vector<unsigned char> recordBeyondEnd = good;
  // Starts 20 bytes before the end, so the record would run past the file.
  Sections(recordBeyondEnd)[2].sh_offset = good.size() - 20;
  std::vector<unsigned char> nameBeyondTable = good;
  Sections(nameBeyondTable)[2].sh_name = 4000;
  std::vector<unsigned char> hugeCount = good;
  // Under the ELF extended numbering rule, an e_shnum of 0 sends a reader to section 0's sh_size
  // for the real count, which here is the largest 64-bit value.
  Header(hugeCount)->e_shnum = 0;
  Sections(hugeCount)[0].sh_size = ~0ull;
  std::vector<unsigned char> tinyEntries = good;
  Header(tinyEntries)->e_shentsize = 4;
  std::vector<unsigned char> otherByteOrder = good;
  otherByteOrder[EI_DATA] = ELFDATA2MSB;

  const std::pair<const char*, std::vector<unsigned char>*> aCases[] = {
      {"cut inside the section table", &truncated},
      {"section table beyond the end", &tableBeyondEnd},
      {"name table index out of range", &namesIndexOutOfRange},
      {"record beyond the end", &recordBeyondEnd},
      {"name beyond the name table", &nameBeyondTable},
      {"absurd section count", &hugeCount},
      {"section entries too small", &tinyEntries},
      {"other byte order", &otherByteOrder},
  };
  for (const auto& [pszWhat, pFile] : aCases)
    EXPECT_EQ(GetVersionStringOf(Write(*pFile)), "?") << pszWhat;
}

TEST_F(VersionTest, MissingFileOrDirectoryGivesAQuestionMark) {
  EXPECT_EQ(GetVersionStringOf((m_dir / "missing").string()), "?");
  EXPECT_EQ(GetVersionStringOf(m_dir.string()), "?");
  EXPECT_EQ(GetVersionStringOf(""), "?");
}

#ifdef VODRAK_CLI_PATH
// Runs only when the build defines VODRAK_CLI_PATH. The expected string is the same as in the "the
// release" case.
TEST(VersionStamp, TheCommandLineProgramCarriesTheFileVersion) {
  EXPECT_EQ(GetVersionStringOf(VODRAK_CLI_PATH), "0.9.9.6");
}
#endif

} // namespace
