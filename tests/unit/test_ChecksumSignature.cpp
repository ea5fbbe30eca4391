#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "imaging/engines/PublishedChecksum.h"
#include "tests/CliRun.h"
#include "tests/Md5sum.h"

namespace fs = std::filesystem;

namespace {

using Verdict = SignatureCheck::Verdict;

const char* const SIGNER = "Vodrak Test Signer <signer@example.org>";

// Runs strScript with sh in dir; true when it succeeded.
bool RunScript(const fs::path& dir, const std::string& strScript) {
  const std::string strCommand = "cd '" + dir.string() + "' && { " + strScript + "; } >/dev/null 2>&1";
  return std::system(strCommand.c_str()) == 0;
}

// strLine with {KEY} standing for strKeyId, {RKEY} for strRevokedKeyId and
// {DIR} for strDir.
std::string Substituted(std::string strLine, const std::string& strKeyId, const std::string& strDir,
                        const std::string& strRevokedKeyId = std::string()) {
  for (const auto& [strMark, strValue] : {std::pair<std::string, std::string>{"{KEY}", strKeyId},
                                          {"{RKEY}", strRevokedKeyId}, {"{DIR}", strDir}})
    if (const std::size_t n = strLine.find(strMark); n != std::string::npos) strLine.replace(n, strMark.size(), strValue);
  return strLine;
}

std::string Output(const std::string& strCommand) {
  std::string strOut;
  if (FILE* pPipe = ::popen(strCommand.c_str(), "r")) {
    char sz[256];
    while (std::fgets(sz, sizeof sz, pPipe) != nullptr) strOut += sz;
    ::pclose(pPipe);
  }
  while (!strOut.empty() && strOut.back() == '\n') strOut.pop_back();
  return strOut;
}

// Two key stores made as a user makes them: the signer's, whose key signs
// the checksum files, and another's; each key exported as a keyring file.
// The stores' agents are ended and the stores removed after the suite.
class ChecksumSignature : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_root = fs::temp_directory_path() / ("vodrak_signature_" + std::to_string(::getpid()));
    fs::remove_all(s_root);
    for (const char* pszStore : {"signer", "other", "revoked"}) {
      fs::create_directories(s_root / pszStore);
      fs::permissions(s_root / pszStore, fs::perms::owner_all);
    }
    ASSERT_TRUE(RunScript(s_root, std::string("gpg --homedir signer --batch --quick-gen-key --passphrase '' '") +
                                      SIGNER + "' ed25519 sign never && gpg --homedir signer --export > signer.gpg"));
    ASSERT_TRUE(RunScript(s_root,
                          "gpg --homedir other --batch --quick-gen-key --passphrase '' 'Someone Else "
                          "<other@example.org>' ed25519 sign never && gpg --homedir other --export > other.gpg"));
    const std::string strFingerprint =
        Output("gpg --homedir '" + (s_root / "signer").string() +
               "' --with-colons --list-keys | awk -F: '/^fpr/ { print $10; exit }'");
    ASSERT_EQ(strFingerprint.size(), 40u);
    s_strKeyId = strFingerprint.substr(24);
    // A key that signs once and is then revoked by its owner.
    ASSERT_TRUE(RunScript(s_root, "gpg --homedir revoked --batch --quick-gen-key --passphrase '' 'Former Signer "
                                  "<former@example.org>' ed25519 sign never"));
    const std::string strRevoked = Output("gpg --homedir '" + (s_root / "revoked").string() +
                                          "' --with-colons --list-keys | awk -F: '/^fpr/ { print $10; exit }'");
    ASSERT_EQ(strRevoked.size(), 40u);
    s_strRevokedKeyId = strRevoked.substr(24);
  }
  static void TearDownTestSuite() {
    RunScript(s_root,
              "gpgconf --homedir signer --kill all; gpgconf --homedir other --kill all; gpgconf --homedir revoked "
              "--kill all");
    fs::remove_all(s_root);
  }

  void SetUp() override {
    m_dir = s_root / "files";
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    std::ofstream(m_dir / "card.img") << "the card's sectors\n";
    std::ofstream(m_dir / "other.img") << "another card's sectors\n";
  }

  // Runs strScript in the folder of card.img with the signer's key store,
  // after these shell variables are set: CARD and OTHER, the SHA-256 of
  // card.img and other.img; LIST, a file listing both as sha256sum does.
  void Prepare(const std::string& strScript) {
    const std::string strPrologue = "export GNUPGHOME='" + (s_root / "signer").string() +
                                    "'; CARD=$(sha256sum < card.img | cut -c1-64); "
                                    "OTHER=$(sha256sum < other.img | cut -c1-64); "
                                    "LIST=list; sha256sum card.img other.img > list; ";
    ASSERT_TRUE(RunScript(m_dir, strPrologue + strScript)) << strScript;
  }

  static std::string Keyring(const std::string& strName) {
    return strName.empty() || strName.front() == '/' ? strName : (s_root / strName).string();
  }

  inline static fs::path s_root;
  inline static std::string s_strKeyId;
  inline static std::string s_strRevokedKeyId;
  fs::path m_dir;
};

// Clearsigned and detached signatures, good and bad, made by gpg: only a bad
// signature or a keyring that cannot be used fails; a key that is not in the
// keyring and a signature that cannot be read are said so and fail nothing.
// A clearsigned file is listed from the text its signature covers alone.
TEST_F(ChecksumSignature, SignaturesOfChecksumFiles) {
  const std::string GOOD = "good signature from {KEY} (" + std::string(SIGNER) + ")";
  const std::string SIGN = "gpg --batch --yes --clearsign -o SHA256SUMS $LIST";
  struct Case {
    const char* pszWhat;
    std::string strScript;
    std::string strKeyring;  // a keyring file of the suite's folder; empty for the user's own keys
    Verdict eVerdict;
    bool bPassed;
    std::string strLine;      // {KEY} stands for the signer's key ID, {DIR} for the suite's folder
    bool bCardListed = true;  // the listing gives card.img the digest it has
  };
  const Case cases[] = {
      {"clearsigned", SIGN, "signer.gpg", Verdict::Good, true, "SHA256SUMS: " + GOOD},
      {"clearsigned, signed text altered", SIGN + " && sed -i \"s/$CARD/$OTHER/\" SHA256SUMS", "signer.gpg",
       Verdict::Bad, false, "SHA256SUMS: BAD signature from {KEY} (" + std::string(SIGNER) + ")", false},
      {"clearsigned, lines outside the signed block added around it",
       "gpg --batch --clearsign -o signed list && { echo \"$OTHER  card.img\"; cat signed; "
       "echo \"$OTHER  card.img\"; } > SHA256SUMS",
       "signer.gpg", Verdict::Good, true, "SHA256SUMS: " + GOOD},
      {"clearsigned, dash-escaped lines", "{ echo '- dashed line'; cat list; } > dashed && LIST=dashed && " + SIGN,
       "signer.gpg", Verdict::Good, true, "SHA256SUMS: " + GOOD},
      {"detached .asc", "cp list SHA256SUMS && gpg --batch -a --detach-sign -o SHA256SUMS.asc SHA256SUMS",
       "signer.gpg", Verdict::Good, true, "SHA256SUMS.asc: " + GOOD},
      {"detached .sig", "cp list SHA256SUMS && gpg --batch --detach-sign -o SHA256SUMS.sig SHA256SUMS", "signer.gpg",
       Verdict::Good, true, "SHA256SUMS.sig: " + GOOD},
      {"detached .gpg", "cp list SHA256SUMS && gpg --batch -a --detach-sign -o SHA256SUMS.gpg SHA256SUMS",
       "signer.gpg", Verdict::Good, true, "SHA256SUMS.gpg: " + GOOD},
      {"detached .asc, list altered after signing",
       "cp list SHA256SUMS && gpg --batch -a --detach-sign -o SHA256SUMS.asc SHA256SUMS && echo \"$OTHER  x\" >> "
       "SHA256SUMS",
       "signer.gpg", Verdict::Bad, false, "SHA256SUMS.asc: BAD signature from {KEY} (" + std::string(SIGNER) + ")"},
      {"detached .sig, list altered after signing",
       "cp list SHA256SUMS && gpg --batch --detach-sign -o SHA256SUMS.sig SHA256SUMS && sed -i 's/  / */' SHA256SUMS",
       "signer.gpg", Verdict::Bad, false, "SHA256SUMS.sig: BAD signature from {KEY} (" + std::string(SIGNER) + ")"},
      {"signed by a key revoked since",
       "GNUPGHOME=../revoked gpg --batch --clearsign -o SHA256SUMS list && sed 's/^:-----/-----/' "
       "../revoked/openpgp-revocs.d/*.rev | GNUPGHOME=../revoked gpg --batch --import && GNUPGHOME=../revoked gpg "
       "--export > ../revoked.gpg",
       "revoked.gpg", Verdict::Revoked, false,
       "SHA256SUMS: signed by key {RKEY} (Former Signer <former@example.org>), which its owner has revoked"},
      {"key not in the keyring", SIGN, "other.gpg", Verdict::UnknownKey, true,
       "SHA256SUMS: signed by key {KEY}, which is not in the keyring; the signature is not checked"},
      {"the user's own keys", SIGN, "", Verdict::Good, true, "SHA256SUMS: " + GOOD},
      {"text for a signature", "cp list SHA256SUMS && echo 'no signature here' > SHA256SUMS.sig", "signer.gpg",
       Verdict::Unreadable, true, "SHA256SUMS.sig: not an OpenPGP signature: No data; the signature is not checked"},
      {"a signature cut short",
       "cp list SHA256SUMS && gpg --batch --detach-sign -o whole.sig SHA256SUMS && head -c 20 whole.sig > "
       "SHA256SUMS.sig",
       "signer.gpg", Verdict::Unreadable, true, ""},
      {"clearsigned, its signature block garbled",
       SIGN + " && sed -i '/^-----BEGIN PGP SIGNATURE/,/^-----END/ { /^[A-Za-z0-9+\\/]\\{20,\\}/ s/.*/AAAAAAAAAAAAAAAAAAAAAAAA/ }' "
              "SHA256SUMS",
       "signer.gpg", Verdict::Unreadable, true,
       "SHA256SUMS: no signature could be read from it: No data; the signature is not checked"},
      {"a keyring that is no file", SIGN, "/dev/null", Verdict::KeysUnusable, false,
       "SHA256SUMS: the signature cannot be checked: /dev/null: is not a regular file"},
      {"a keyring that holds no key", SIGN, "files/list", Verdict::KeysUnusable, false,
       "SHA256SUMS: the signature cannot be checked: {DIR}/files/list: holds no public key"},
      {"not signed", "cp list SHA256SUMS", "", Verdict::Unsigned, true, ""},
      {"not signed, a keyring named", "cp list SHA256SUMS", "signer.gpg", Verdict::Unsigned, true,
       "SHA256SUMS: not signed (not clearsigned, no .gpg, .asc or .sig beside it); the keyring checks nothing"},
  };
  const std::string strUserHome = (s_root / "signer").string();
  ::setenv("GNUPGHOME", strUserHome.c_str(), 1);
  for (const Case& c : cases) {
    SetUp();
    Prepare(c.strScript);
    const std::optional<PublishedChecksum> published =
        FindPublishedChecksum((m_dir / "card.img").string(), Keyring(c.strKeyring));
    ASSERT_TRUE(published) << c.pszWhat;
    EXPECT_EQ(published->signature.eVerdict, c.eVerdict) << c.pszWhat << ": " << published->signature.strProblem;
    const ChecksumVerdict verdict = JudgeSignature(*published, !c.strKeyring.empty());
    EXPECT_EQ(verdict.bPassed, c.bPassed) << c.pszWhat;
    const std::string strLine = Substituted(c.strLine, s_strKeyId, s_root.string(), s_strRevokedKeyId);
    if (!strLine.empty() || c.eVerdict == Verdict::Unsigned) EXPECT_EQ(verdict.strLine, strLine) << c.pszWhat;
    else EXPECT_NE(verdict.strLine.find("the signature is not checked"), std::string::npos) << verdict.strLine;
    if (!c.bCardListed) continue;
    ASSERT_EQ(published->listing.status, ChecksumListing::Status::Listed) << c.pszWhat;
    ASSERT_EQ(published->listing.digests.size(), 1u) << c.pszWhat;
    EXPECT_EQ(published->listing.digests[0].strHex, Sha256sumOf((m_dir / "card.img").string())) << c.pszWhat;
  }
  ::unsetenv("GNUPGHOME");
}

// The keys of a keyring file are imported into a key store of the check's
// own, removed after it: the user's key store gains nothing, and nothing is
// left in the temporary folder.
TEST_F(ChecksumSignature, KeyringLeavesTheUsersKeysAlone) {
  const fs::path tmp = m_dir / "tmp";
  fs::create_directories(tmp);
  Prepare("gpg --batch --clearsign -o SHA256SUMS list");
  const std::string strUserHome = (s_root / "other").string();
  const std::string strBefore = Output("gpg --homedir '" + strUserHome + "' --with-colons --list-keys | grep -v '^tru'");
  ::setenv("GNUPGHOME", strUserHome.c_str(), 1);
  const char* pszTmp = std::getenv("TMPDIR");
  const std::string strTmpBefore = pszTmp != nullptr ? pszTmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const std::optional<PublishedChecksum> published =
      FindPublishedChecksum((m_dir / "card.img").string(), Keyring("signer.gpg"));
  if (strTmpBefore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", strTmpBefore.c_str(), 1);
  ::unsetenv("GNUPGHOME");
  ASSERT_TRUE(published);
  EXPECT_EQ(published->signature.eVerdict, Verdict::Good) << published->signature.strProblem;
  EXPECT_EQ(Output("gpg --homedir '" + strUserHome + "' --with-colons --list-keys | grep -v '^tru'"), strBefore);
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A gpg of the test's own at m_dir/gpg: it tells its version as gpg does,
// writes its arguments to m_dir/args, one a line, and then runs strBody
// (bash), where $status is the file descriptor of its status lines.
fs::path WriteFakeGpg(const fs::path& dir, const std::string& strBody) {
  const fs::path program = dir / "gpg";
  std::ofstream(program) << "#!/bin/bash\n"
                            "case \" $* \" in *\" --version \"*) printf 'gpg (GnuPG) 2.2.40\\nlibgcrypt 1.10.1\\n'; "
                            "exit 0;; esac\n"
                            "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                            "status=; previous=\n"
                            "for a in \"$@\"; do [ \"$previous\" = --status-fd ] && status=$a; previous=$a; done\n"
                         << strBody << "\n";
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// A check gpg does not end (an agent that does not answer, a huge keyring)
// gives up once the time allowed is over, whatever step it was at, says so
// and vouches for nothing; the run goes on with the checksum itself. The
// gpg here never ends: it only says it is busy, until the check is gone.
TEST_F(ChecksumSignature, CheckThatDoesNotEndGivesUpAtTheLimit) {
  using std::chrono::milliseconds;
  const fs::path fake = WriteFakeGpg(
      m_dir, "while sleep 0.1; do echo '[GNUPG:] PROGRESS busy ? 0 0' >&\"$status\" || exit 0; done");
  Prepare("gpg --batch --clearsign -o SHA256SUMS list && cp list detached && gpg --batch -b -o detached.sig detached");
  struct Case {
    const char* pszFile;
    bool bClearsigned;
    const char* pszKeyring;  // empty: the user's own keys
    milliseconds limit;
    const char* pszLine;
  };
  const Case cases[] = {
      {"SHA256SUMS", true, "", milliseconds(0),
       "SHA256SUMS: gpg did not end the check within 0 seconds; the signature is not checked"},
      {"SHA256SUMS", true, "", milliseconds(200),
       "SHA256SUMS: gpg did not end the check within 200 ms; the signature is not checked"},
      {"detached", false, "", milliseconds(200),
       "detached.sig: gpg did not end the check within 200 ms; the signature is not checked"},
      {"SHA256SUMS", true, "signer.gpg", milliseconds(200),
       "SHA256SUMS: gpg did not end the check within 200 ms; the signature is not checked"},
  };
  for (const Case& c : cases) {
    const fs::path path = m_dir / c.pszFile;
    std::ifstream file(path, std::ios::binary);
    const std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PublishedChecksum published;
    published.strPath = path.string();
    published.strShown = c.pszFile;
    published.signature =
        CheckChecksumSignature(path.string(), strText, c.bClearsigned, Keyring(c.pszKeyring), {c.limit, fake.string()});
    EXPECT_EQ(published.signature.eVerdict, Verdict::TimedOut) << c.pszFile << " " << c.limit.count();
    EXPECT_FALSE(published.signature.signedText) << c.pszFile;
    const ChecksumVerdict verdict = JudgeSignature(published, *c.pszKeyring != '\0');
    EXPECT_TRUE(verdict.bPassed) << c.pszFile;
    EXPECT_EQ(verdict.strLine, c.pszLine);
  }
}

// No key server is asked, for the user's own keys or a keyring: gpg is told
// not to use its network helper at all.
TEST_F(ChecksumSignature, NoKeyServerIsAsked) {
  const fs::path fake = WriteFakeGpg(m_dir, "exit 2");
  Prepare("gpg --batch --clearsign -o SHA256SUMS list");
  std::ifstream file(m_dir / "SHA256SUMS", std::ios::binary);
  const std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* pszKeyring : {"", "signer.gpg"}) {
    fs::remove(m_dir / "args");
    const SignatureCheck check = CheckChecksumSignature((m_dir / "SHA256SUMS").string(), strText, true,
                                                        Keyring(pszKeyring), {std::chrono::seconds(30), fake.string()});
    EXPECT_NE(check.eVerdict, Verdict::Good) << pszKeyring;
    std::ifstream args(m_dir / "args");
    std::vector<std::string> arguments;
    for (std::string strArgument; std::getline(args, strArgument);) arguments.push_back(strArgument);
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--disable-dirmngr"), arguments.end()) << pszKeyring;
  }
}

#ifdef VODRAK_CLI_PATH

// The command line: the signature's line comes before the run; a bad
// signature refuses the command before the image is read (exit 1, no
// digest), a good one lets it run to the checksum's own line.
TEST_F(ChecksumSignature, CommandLineSaysWhatTheSignatureSays) {
  struct Case {
    const char* pszWhat;
    std::string strScript;
    int nExit;
    std::string strLine;  // a line of standard error; {KEY} stands for the signer's key ID
    bool bDigest;
  };
  const std::string SIGN = "gpg --batch --yes --clearsign -o SHA256SUMS list";
  const Case cases[] = {
      {"good", SIGN, 0, "vodrak-cli sha256: SHA256SUMS: good signature from {KEY} (" + std::string(SIGNER) + ")",
       true},
      {"bad", SIGN + " && sed -i \"s/$CARD/$OTHER/\" SHA256SUMS", 1,
       "vodrak-cli sha256: SHA256SUMS: BAD signature from {KEY} (" + std::string(SIGNER) + ")", false},
      {"garbage signature", "cp list SHA256SUMS && echo nonsense > SHA256SUMS.asc", 0,
       "vodrak-cli sha256: SHA256SUMS.asc: not an OpenPGP signature: No data; the signature is not checked", true},
  };
  for (const Case& c : cases) {
    SetUp();
    Prepare(c.strScript);
    ProgramRun run;
    run.argv = {VODRAK_CLI_PATH, "sha256", "--keyring", Keyring("signer.gpg"), (m_dir / "card.img").string()};
    const CliResult r = RunProgram(m_dir, run);
    EXPECT_EQ(r.nExit, c.nExit) << c.pszWhat << "\n" << r.strErr;
    const std::string strLine = Substituted(c.strLine, s_strKeyId, s_root.string());
    EXPECT_NE(r.strErr.find(strLine + "\n"), std::string::npos) << c.pszWhat << "\n" << r.strErr;
    EXPECT_EQ(r.strOut, c.bDigest ? Sha256sumOf((m_dir / "card.img").string()) + "\n" : "") << c.pszWhat;
  }
}

#endif

}  // namespace
