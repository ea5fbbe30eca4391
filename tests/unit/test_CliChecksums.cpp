#include <gtest/gtest.h>

#ifdef VODRAK_CLI_PATH

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/CliRun.h"
#include "tests/Md5sum.h"

namespace fs = std::filesystem;

namespace {

class CliChecksums : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vodrak_sums_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Runs strScript in a fresh copy of the test's folder holding card.img
  // (3 MiB and a little, no multiple of a sector) and card.img.xz made from
  // it, then vodrak-cli there with args.
  CliResult RunWith(const std::string& strScript, const std::vector<std::string>& args) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    {
      std::ofstream file(m_dir / "card.img", std::ios::binary);
      for (std::uint32_t i = 0; i < 3 * 1048576 + 300; ++i) file.put(static_cast<char>((i * 2654435761u) >> 13));
    }
    const std::string strSetUp = "cd '" + m_dir.string() + "' && xz -k -T1 card.img && " + strScript;
    EXPECT_EQ(std::system(strSetUp.c_str()), 0) << strScript;
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_dir.string(), VODRAK_CLI_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    return RunProgram(m_dir, run);
  }

  fs::path m_dir;
};

// The last line of text, without its line feed.
std::string LastLine(const std::string& strText) {
  const std::string s = strText.substr(0, strText.find_last_not_of('\n') + 1);
  return s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
}

// Each kind of published checksum file, made by the tools that make them;
// a digest of the file as stored and one of the decoded image both count,
// and the line says which. The digest goes to standard output in any case
// the run completed.
TEST_F(CliChecksums, PublishedChecksumsBesideTheImage) {
  const std::string IMAGE_SHA = "$(sha256sum < card.img | cut -c1-64)";
  struct Case {
    const char* pszWhat;
    std::string strScript;
    std::vector<std::string> args;
    int nExit;
    std::string strLast;  // the last line on standard error
    bool bDigest;         // the digest is printed
  };
  const Case cases[] = {
      {"GNU list of the file", "sha256sum card.img.xz > SHA256SUMS", {"md5", "card.img.xz"}, 0,
       "SHA256SUMS: card.img.xz matches (SHA-256 of the file)", true},
      {"binary-mode list of the image", "echo \"" + IMAGE_SHA + " *card.img.xz\" > sha256sum.txt",
       {"sha256", "card.img.xz"}, 0, "sha256sum.txt: card.img.xz matches (SHA-256 of the image)", true},
      {"bare digest named after the image", "sha256sum < card.img.xz | cut -c1-64 > card.img.xz.sha256",
       {"md5", "card.img.xz"}, 0, "card.img.xz.sha256: card.img.xz matches (SHA-256 of the file)", true},
      {"BSD tagged with a size comment",
       "{ echo '# card.img.xz: 1 bytes'; sha256sum --tag card.img.xz; } > Card-1.0-x86_64-CHECKSUM",
       {"md5", "card.img.xz"}, 0, "Card-1.0-x86_64-CHECKSUM: card.img.xz matches (SHA-256 of the file)", true},
      {"MD5 list of the file", "md5sum card.img.xz > MD5SUMS", {"md5", "card.img.xz"}, 0,
       "MD5SUMS: card.img.xz matches (MD5 of the file)", true},
      {"MD5 of the image named after it", "md5sum < card.img | cut -c1-32 > card.img.xz.md5",
       {"md5", "card.img.xz"}, 0, "card.img.xz.md5: card.img.xz matches (MD5 of the image)", true},
      {"raw image", "sha256sum card.img > card.img.sha256sum", {"md5", "card.img"}, 0,
       "card.img.sha256sum: card.img matches (SHA-256 of the file)", true},
      {"named with --sums", "mkdir sums && sha256sum card.img.xz > sums/list",
       {"md5", "--sums", "sums/list", "card.img.xz"}, 0, "sums/list: card.img.xz matches (SHA-256 of the file)", true},
      {"tampered digest",
       "sha256sum card.img.xz | { read h n; echo \"$(echo $h | tr 0-9a-f 1-9a-f0)  $n\"; } > SHA256SUMS",
       {"md5", "card.img.xz"}, 1, "SHA256SUMS: card.img.xz DOES NOT MATCH", true},
      {"two digests for the image", "{ sha256sum card.img.xz; echo \"" + IMAGE_SHA + "  card.img.xz\"; } > SHA256SUMS",
       {"md5", "card.img.xz"}, 1, "vodrak-cli md5: SHA256SUMS: card.img.xz is listed with different digests", false},
      {"named list without the image", "sha256sum card.img > SUMS", {"md5", "--sums", "SUMS", "card.img.xz"}, 1,
       "vodrak-cli md5: SUMS: card.img.xz is not listed", false},
      {"named file missing", "true", {"sha256", "--sums=none", "card.img.xz"}, 1,
       "vodrak-cli sha256: none: No such file or directory", false},
  };
  for (const Case& c : cases) {
    const CliResult r = RunWith(c.strScript, c.args);
    EXPECT_EQ(r.nExit, c.nExit) << c.pszWhat << "\n" << r.strErr;
    EXPECT_EQ(LastLine(r.strErr), c.strLast) << c.pszWhat;
    const bool bSha = c.args.front() == "sha256";
    const std::string strImage = (m_dir / "card.img").string();
    EXPECT_EQ(r.strOut, c.bDigest ? (bSha ? Sha256sumOf(strImage) : Md5sumOf(strImage)) + "\n" : "") << c.pszWhat;
  }
}

// No checksum file, or lists that do not name the image: nothing is said.
TEST_F(CliChecksums, NothingPublishedNothingSaid) {
  for (const char* pszScript : {"true", "sha256sum card.img > SHA256SUMS", "md5sum card.img > MD5SUMS"}) {
    const CliResult r = RunWith(pszScript, {"sha256", "card.img.xz"});
    EXPECT_EQ(r.nExit, 0) << pszScript;
    EXPECT_EQ(r.strErr.find("card.img.xz"), std::string::npos) << pszScript << "\n" << r.strErr;
    EXPECT_EQ(r.strOut, Sha256sumOf((m_dir / "card.img").string()) + "\n") << pszScript;
  }
}

}  // namespace

#endif
