/*
 * Finds, reads and judges the checksum file published for a disk image, either looked for beside
 * the image or named by the user. Read is the single path for both. It checks the file, caps its
 * size, loads it whole, lists the digests given for the image's file name and, when the file
 * matters, hands the text to CheckSignature, which may rebuild the listing from the clearsigned
 * text alone. JudgeRun and JudgeSignature then only turn the stored PublishedChecksum, together
 * with a run's digests, into result lines.
 */
#include "imaging/engines/PublishedChecksum.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/PrintableText.h"
#include "imaging/run/RunOutcome.h"

namespace fs = std::filesystem;

namespace {

// Far beyond any list of a release's files; a larger file is no checksum
// file, and is not read into memory.
constexpr std::uintmax_t MAX_CHECKSUM_FILE = 16u << 20;

// Listings are matched by bare file name: "/tmp/disk.img" is looked up as "disk.img".
std::string FileNameOf(const std::string& strPath) { return fs::path(strPath).filename().string(); }

bool Speaks(const PublishedChecksum& published) {
  // A file speaks only when it was read and names the image; Conflicting counts, so the search
  // stops there and JudgeRun reports the conflict.
  return published.strProblem.empty() && published.listing.status != ChecksumListing::Status::NotListed;
}

// Checks the signature of the checksum file read as strText; a clearsigned
// file is listed again from the text its signature covers, as the OpenPGP
// engine gives it back.
void CheckSignature(PublishedChecksum& published, const std::string& strText, const std::string& strImagePath,
                    bool bNamedForImage, const std::string& strKeyring) {
  published.signature =
      CheckChecksumSignature(published.strPath, strText, published.listing.bClearsigned, strKeyring);
  // Without signed text, for example when the file is not clearsigned, the listing made from the
  // whole raw file stands.
  if (!published.signature.signedText) return;
  // Replaced so that lines outside the signed part cannot add or change digests; bClearsigned is
  // set again on the new listing.
  published.listing =
      FindListedDigestsInSignedText(*published.signature.signedText, FileNameOf(strImagePath), bNamedForImage);
  published.listing.bClearsigned = true;
}

PublishedChecksum Read(const fs::path& path, const std::string& strImagePath, bool bNamedForImage,
                       bool bNamedByUser, const std::string& strKeyring) {
  PublishedChecksum published;
  published.strPath = path.string();
  // A user-named path is shown whole, a found file by its name alone.
  published.strShown = PrintableText(bNamedByUser ? path.string() : path.filename().string());
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    // A missing path sets error and its message is used; a directory or device gives no error,
    // hence the fixed text.
    published.strProblem = error ? error.message() : "is not a regular file";
    return published;
  }
  const std::uintmax_t nBytes = fs::file_size(path, error);
  if (error) {
    published.strProblem = error.message();
    return published;
  }
  // Checked before reading: anything over 16 MiB (16,777,216 bytes) is refused without loading it.
  if (nBytes > MAX_CHECKSUM_FILE) {
    published.strProblem = "is too large for a checksum file";
    return published;
  }
  std::ifstream file(path, std::ios::binary);
  std::string strText;
  if (file) strText.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // Reading to the end sets eofbit together with failbit, so only a failure before the end counts;
  // errno 0 falls back to EIO.
  if (!file && !file.eof()) {
    published.strProblem = std::strerror(errno != 0 ? errno : EIO);
    return published;
  }
  // Listed before the signature is checked, so that Speaks can decide whether gpg runs at all.
  published.listing = FindListedDigests(strText, FileNameOf(strImagePath), bNamedForImage);
  // A list that does not speak of the image is passed over unread; its
  // signature is not worth a run of gpg.
  if (bNamedForImage || bNamedByUser || Speaks(published))
    CheckSignature(published, strText, strImagePath, bNamedForImage, strKeyring);
  return published;
}

// Every kind other than Md5 is named SHA-256.
const char* KindName(DigestKind eKind) { return eKind == DigestKind::Md5 ? "MD5" : "SHA-256"; }

}  // namespace

std::optional<PublishedChecksum> FindPublishedChecksum(const std::string& strImagePath,
                                                       const std::string& strKeyring) {
  const fs::path image(strImagePath);
  // A bare image name means the current directory.
  const fs::path dir = image.parent_path().empty() ? fs::path(".") : image.parent_path();
  const std::string strName = image.filename().string();

  std::vector<std::string> lists;
  std::error_code error;
  // Any listing error ends the scan quietly, keeping the names already seen.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string strEntry = it->path().filename().string();
    // Case-sensitive suffix match, e.g. "release-CHECKSUM"; sorted afterwards for a stable order.
    if (strEntry.size() >= 8 && strEntry.compare(strEntry.size() - 8, 8, "CHECKSUM") == 0) lists.push_back(strEntry);
  }
  std::sort(lists.begin(), lists.end());

  struct Candidate {
    std::string strName;
    bool bNamedForImage;
  };
  std::vector<Candidate> candidates = {
      {strName + ".sha256", true}, {strName + ".sha256sum", true}, {"SHA256SUMS", false}, {"sha256sum.txt", false}};
  for (const std::string& strList : lists) candidates.push_back({strList, false});
  candidates.push_back({strName + ".md5", true});
  candidates.push_back({"MD5SUMS", false});

  for (const Candidate& c : candidates) {
    const fs::path path = dir / c.strName;
    // symlink_status counts a dangling link as present, so Read records it as unreadable instead
    // of skipping it.
    if (!fs::exists(fs::symlink_status(path, error)) && !fs::exists(path, error)) continue;
    PublishedChecksum published = Read(path, strImagePath, c.bNamedForImage, false, strKeyring);
    // A file named after the image is returned even when unreadable or silent, so its problem is
    // reported; a general list that does not name the image is passed over.
    if (c.bNamedForImage || Speaks(published)) return published;
  }
  return std::nullopt;
}

PublishedChecksum ReadPublishedChecksum(const std::string& strSumsPath, const std::string& strImagePath,
                                        const std::string& strKeyring) {
  // Named by the user: shown by full path, signature always checked, and a bare digest does not
  // count for the image.
  return Read(fs::path(strSumsPath), strImagePath, false, true, strKeyring);
}

bool ListsMd5(const PublishedChecksum& published) {
  return std::any_of(published.listing.digests.begin(), published.listing.digests.end(),
                     [](const ListedDigest& listed) { return listed.eKind == DigestKind::Md5; });
}

ChecksumVerdict JudgeRun(const PublishedChecksum& published, const std::string& strImagePath,
                         const RunOutcome& outcome) {
  const std::string strHead = published.strShown + ": ";
  const std::string strImage = PrintableText(FileNameOf(strImagePath));
  // A read problem outranks the listing, which is then empty.
  if (!published.strProblem.empty()) return {false, strHead + published.strProblem};
  switch (published.listing.status) {
    case ChecksumListing::Status::NotListed:
      return {false, strHead + strImage + " is not listed"};
    case ChecksumListing::Status::Conflicting:
      return {false, strHead + strImage + " is listed with different digests"};
    case ChecksumListing::Status::Listed:
      break;
  }
  bool bCompared = false;
  for (const ListedDigest& listed : published.listing.digests) {
    const bool bMd5 = listed.eKind == DigestKind::Md5;
    const std::string& strFile = bMd5 ? outcome.strFileMd5 : outcome.strFileSha256;
    const std::string& strDecoded = bMd5 ? outcome.strImageMd5 : outcome.strImageSha256;
    const std::string strKind = KindName(listed.eKind);
    // The first listed digest equal to the digest of either the stored file or the decoded image
    // passes; an empty run digest never matches.
    if (!strFile.empty() && strFile == listed.strHex)
      return {true, strHead + strImage + " matches (" + strKind + " of the file)"};
    if (!strDecoded.empty() && strDecoded == listed.strHex)
      return {true, strHead + strImage + " matches (" + strKind + " of the image)"};
    // Records whether the run produced any digest of a listed kind; if none did, the result is
    // "not checked" and still passes.
    bCompared = bCompared || !strFile.empty() || !strDecoded.empty();
  }
  if (bCompared) return {false, strHead + strImage + " DOES NOT MATCH"};
  return {true, strHead + strImage + " not checked: the run did not read the whole image"};
}

ChecksumVerdict JudgeSignature(const PublishedChecksum& published, bool bKeyringNamed) {
  using Verdict = SignatureCheck::Verdict;
  const SignatureCheck& signature = published.signature;
  // The signature file is named as the checksum file is: its name alone, or
  // the path as the user gave it.
  const std::string strShown =
      published.strShown + PrintableText(signature.strSignaturePath.substr(
                               std::min(published.strPath.size(), signature.strSignaturePath.size())));
  const std::string strHead = strShown + ": ";
  std::string strKey = signature.strKeyId;
  // The key is shown by its ID, with the user ID in parentheses when gpg gave one.
  if (!signature.strUserId.empty()) strKey += " (" + PrintableText(signature.strUserId) + ")";
  const char* pszKeys = bKeyringNamed ? "the keyring" : "your keys";
  switch (signature.eVerdict) {
    case Verdict::Unsigned:
      // Unsigned passes; the line is empty unless a keyring was named, which then checks nothing.
      return {true, bKeyringNamed ? published.strShown +
                                        ": not signed (not clearsigned, no .gpg, .asc or .sig beside it); the "
                                        "keyring checks nothing"
                                  : ""};
    case Verdict::Good:
      return {true, strHead + "good signature from " + strKey};
    case Verdict::Untrusted:
      return {true, strHead + "good signature from " + strKey + ", a key you have not marked as trusted"};
    case Verdict::UnknownKey:
      return {true, strHead + "signed by key " + strKey + ", which is not in " + pszKeys +
                        "; the signature is not checked"};
    case Verdict::Bad:
      return {false, strHead + "BAD signature from " + strKey};
    case Verdict::Revoked:
      return {false, strHead + "signed by key " + strKey + ", which its owner has revoked"};
    case Verdict::KeysUnusable:
      return {false, strHead + "the signature cannot be checked: " + signature.strProblem};
    case Verdict::TimedOut:
    // Both fall through to the generic line, which reports the problem but passes.
    case Verdict::Unreadable:
      break;
  }
  return {true, strHead + signature.strProblem + "; the signature is not checked"};
}
