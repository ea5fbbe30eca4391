/*
 * Tests FindListedDigests, which looks through the text of a checksum file for the digests listed
 * against one file name, and SignedText, which takes the signed body out of a PGP clearsigned
 * message. The result carries a status of Listed, NotListed or Conflicting and the digests found,
 * each tagged SHA-256 or MD5. The cases cover GNU lines in text and binary mode, BSD tagged lines,
 * escaped names, line ends and blanks, malformed digests, and clearsigned input, where only the
 * lines inside the signed block count.
 */
#include <gtest/gtest.h>

#include <string>

#include "imagefile/ChecksumFile.h"

namespace {

// Two distinct 64-digit digests and one of 32 digits; the tests rest only on their lengths and on
// their being different.
const std::string SHA_A = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string SHA_B = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string MD5_A = "900150983cd24fb0d6963f7d28e17f72";

// Only a to f are raised, which is all a hexadecimal digest holds.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return s;
}

using Status = ChecksumListing::Status;

struct Case {
  const char* pszWhat;
  std::string strText;
  // Whether a line holding a digest alone is taken as the image's, as in a file made for that one
  // image.
  bool bBareDigest;
  Status status;
  std::string strSha;  // expected SHA-256, empty when none
  std::string strMd5;  // expected MD5, empty when none
};

}  // namespace

TEST(ChecksumFile, FindsTheDigestsListedForTheName) {
  // The signed body holds a SHA-256 line and a dash-escaped MD5 line, so both digests are listed
  // once the escape is removed.
  const std::string clearsigned =
      "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + SHA_A + "  card.img.xz\n" +
      "- " + MD5_A + "  card.img.xz\n"
      "-----BEGIN PGP SIGNATURE-----\n\niQIzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n";
  // A name that only ends with the wanted one does not match, but a path whose last part is it
  // does. A BSD tag must fit the digest's length. The same digest twice is still Listed, while two
  // different ones are Conflicting, with no digests. A listed line before the signed block is
  // ignored, and a block with no signature never yields a digest.
  const Case cases[] = {
      {"GNU text mode", SHA_A + "  card.img.xz\n", false, Status::Listed, SHA_A, ""},
      {"GNU binary mode", SHA_A + " *card.img.xz\n", false, Status::Listed, SHA_A, ""},
      {"uppercase digits", Upper(SHA_A) + "  card.img.xz\n", false, Status::Listed, SHA_A, ""},
      {"among other names", SHA_B + "  other.img\n" + SHA_A + "  card.img.xz\n" + SHA_B + "  card.img\n", false,
       Status::Listed, SHA_A, ""},
      {"CRLF line ends", SHA_B + "  other.img\r\n" + SHA_A + "  card.img.xz\r\n", false, Status::Listed, SHA_A, ""},
      {"tabs and trailing blanks", "\t" + SHA_A + " \t card.img.xz  \t\n", false, Status::Listed, SHA_A, ""},
      {"no final line feed", SHA_A + "  card.img.xz", false, Status::Listed, SHA_A, ""},
      {"path before the name", SHA_A + "  ./images/card.img.xz\n", false, Status::Listed, SHA_A, ""},
      {"name only a suffix", SHA_A + "  mycard.img.xz\n", false, Status::NotListed, "", ""},
      {"BSD tagged with Fedora comments",
       "# card.img.xz: 1234 bytes\nSHA256 (card.img.xz) = " + SHA_A + "\n", false, Status::Listed, SHA_A, ""},
      {"BSD tag of the wrong length", "MD5 (card.img.xz) = " + SHA_A + "\n", false, Status::NotListed, "", ""},
      {"MD5 and SHA-256 lines", MD5_A + "  card.img.xz\n" + SHA_A + "  card.img.xz\n", false, Status::Listed, SHA_A,
       MD5_A},
      {"bare digest in a file for the image", SHA_A + "\n", true, Status::Listed, SHA_A, ""},
      {"bare digest in a list", SHA_A + "\n", false, Status::NotListed, "", ""},
      {"the same line twice", SHA_A + "  card.img.xz\n" + SHA_A + " *card.img.xz\n", false, Status::Listed, SHA_A,
       ""},
      {"two digests for the name", SHA_A + "  card.img.xz\n" + SHA_B + "  card.img.xz\n", false,
       Status::Conflicting, "", ""},
      {"digest one short", SHA_A.substr(1) + "  card.img.xz\n", false, Status::NotListed, "", ""},
      {"digest not hexadecimal", "g" + SHA_A.substr(1) + "  card.img.xz\n", false, Status::NotListed, "", ""},
      {"binary junk", std::string("\0\xff\x01\n\n\x80", 6), true, Status::NotListed, "", ""},
      {"clearsigned, dash-escaped", clearsigned, false, Status::Listed, SHA_A, MD5_A},
      {"lines outside the signed block",
       SHA_B + "  card.img.xz\n" + clearsigned.substr(0, clearsigned.find("- ")) + "-----BEGIN PGP SIGNATURE-----\n",
       false, Status::Listed, SHA_A, ""},
      {"signed block that never ends", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + SHA_A +
       "  card.img.xz\n", false, Status::NotListed, "", ""},
  };
  for (const Case& c : cases) {
    const ChecksumListing listing = FindListedDigests(c.strText, "card.img.xz", c.bBareDigest);
    EXPECT_EQ(listing.status, c.status) << c.pszWhat;
    std::string strSha, strMd5;
    // Each digest is sorted by its kind; a kind with no digest stays empty, which the expected
    // empty strings check.
    for (const ListedDigest& d : listing.digests) (d.eKind == DigestKind::Sha256 ? strSha : strMd5) = d.strHex;
    EXPECT_EQ(strSha, c.strSha) << c.pszWhat;
    EXPECT_EQ(strMd5, c.strMd5) << c.pszWhat;
  }
}

// GNU escapes a name that holds a backslash or a line feed and marks the
// line with a leading backslash.
TEST(ChecksumFile, EscapedNames) {
  // A leading backslash marks an escaped name, where a backslash and n stand for a line feed and
  // two backslashes stand for one; an unknown escape such as a backslash and t matches nothing.
  const std::string text = "\\" + SHA_A + "  new\\nline\\\\.img\n";
  EXPECT_EQ(FindListedDigests(text, "new\nline\\.img", false).status, Status::Listed);
  EXPECT_EQ(FindListedDigests("\\" + SHA_A + "  bad\\t.img\n", "bad\\t.img", false).status, Status::NotListed);
}

TEST(ChecksumFile, ClearsignedTellsItself) {
  // The flag starts true to show that plain text clears it and comes back unchanged. With CRLF
  // ends the armour header up to its blank line is dropped, the leading dash escape is undone, and
  // the body ends before the signature.
  bool bClearsigned = true;
  EXPECT_EQ(SignedText("abc\n", bClearsigned), "abc\n");
  EXPECT_FALSE(bClearsigned);
  EXPECT_EQ(SignedText("-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n- -x\r\ny\r\n"
                       "-----BEGIN PGP SIGNATURE-----\r\n",
                       bClearsigned),
            "-x\r\ny\r\n");
  EXPECT_TRUE(bClearsigned);
}
