/*
 * Finds the digests a published checksum file lists for one file name. SignedText first reduces a
 * clearsigned file to its signed lines. Each remaining line goes to ParseLine, which tries the BSD
 * tagged form before the GNU form and lowercases the hex. Matching lines are merged into at most
 * one digest per kind, SHA-256 kept first. Two different digests of one kind turn the result into
 * Conflicting with no digests.
 */
#include "imagefile/ChecksumFile.h"

#include <optional>

namespace {

constexpr std::string_view CLEARSIGN_BEGIN = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view SIGNATURE_BEGIN = "-----BEGIN PGP SIGNATURE-----";

struct Line {
  std::optional<std::string> name;  // none: a bare digest
  ListedDigest digest;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Spaces and tabs are trimmed at both ends, a CR only at the end, so CRLF files read like LF ones.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digest of an MD5 or SHA-256 in hexadecimal, told by its length; none
// for anything else.
std::optional<ListedDigest> DigestOf(std::string_view hex) {
  if (hex.size() != 32 && hex.size() != 64) return std::nullopt;
  ListedDigest digest;
  digest.eKind = hex.size() == 32 ? DigestKind::Md5 : DigestKind::Sha256;
  for (const char c : hex) {
    if (HexValue(c) < 0) return std::nullopt;
    // Uppercase hex is folded to lowercase so digests compare as plain strings.
    digest.strHex += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  return digest;
}

// GNU's escaped names: "\\" is a backslash and "\n" a line feed; any other
// escape makes the line unreadable.
std::optional<std::string> Unescaped(std::string_view name) {
  std::string strName;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      strName += name[i];
      continue;
    }
    // A backslash at the very end has nothing to escape, so the name is refused.
    if (++i == name.size()) return std::nullopt;
    if (name[i] == '\\') strName += '\\';
    else if (name[i] == 'n') strName += '\n';
    else return std::nullopt;
  }
  return strName;
}

// "SHA256 (NAME) = HEX" or "MD5 (NAME) = HEX"; the tag must agree with the
// digest's length.
std::optional<Line> TaggedLine(std::string_view s) {
  DigestKind eKind;
  if (s.substr(0, 8) == "SHA256 (") {
    eKind = DigestKind::Sha256;
    s.remove_prefix(8);
  } else if (s.substr(0, 5) == "MD5 (") {
    eKind = DigestKind::Md5;
    s.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  // rfind takes the last ") = ", so "SHA256 (a) = b) = HEX" names "a) = b".
  const std::size_t nClose = s.rfind(") = ");
  if (nClose == std::string_view::npos) return std::nullopt;
  std::optional<ListedDigest> digest = DigestOf(Trimmed(s.substr(nClose + 4)));
  // A tag at odds with the length, such as MD5 over 64 hex characters, rejects the line.
  if (!digest || digest->eKind != eKind) return std::nullopt;
  return Line{std::string(s.substr(0, nClose)), *digest};
}

// "HEX  NAME", "HEX *NAME", or HEX alone.
std::optional<Line> GnuLine(std::string_view s) {
  // The backslash that marks an escaped name stands before the digest and is dropped before the
  // digest is read.
  const bool bEscaped = !s.empty() && s.front() == '\\';
  if (bEscaped) s.remove_prefix(1);
  std::size_t nEnd = 0;
  while (nEnd < s.size() && !IsBlank(s[nEnd])) ++nEnd;
  std::optional<ListedDigest> digest = DigestOf(s.substr(0, nEnd));
  if (!digest) return std::nullopt;
  std::string_view name = Trimmed(s.substr(nEnd));
  if (name.empty()) return Line{std::nullopt, *digest};
  // The '*' marks binary mode and is not part of the name; a bare "*" leaves no name and is
  // refused.
  if (name.front() == '*') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  if (!bEscaped) return Line{std::string(name), *digest};
  std::optional<std::string> strName = Unescaped(name);
  if (!strName) return std::nullopt;
  return Line{std::move(*strName), *digest};
}

std::optional<Line> ParseLine(std::string_view s) {
  s = Trimmed(s);
  if (s.empty() || s.front() == '#') return std::nullopt;
  if (std::optional<Line> line = TaggedLine(s)) return line;
  return GnuLine(s);
}

bool NamesFile(std::string_view listed, std::string_view strName) {
  if (listed == strName) return true;
  // The suffix must follow a '/', so "x/card.img" names card.img but "old-card.img" does not.
  return listed.size() > strName.size() && listed.substr(listed.size() - strName.size()) == strName &&
         listed[listed.size() - strName.size() - 1] == '/';
}

// Calls fn with each line of text, without its line feed.
template <typename Fn>
void EachLine(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const std::size_t nEnd = text.find('\n');
    fn(text.substr(0, nEnd));
    if (nEnd == std::string_view::npos) break;
    text.remove_prefix(nEnd + 1);
  }
}

}  // namespace

std::string SignedText(std::string_view text, bool& bClearsigned) {
  bClearsigned = false;
  // Headers runs from the BEGIN line to the first blank line. Body collects the signed lines.
  // After ignores everything from the signature on.
  enum { Before, Headers, Body, After } state = Before;
  std::string strSigned;
  EachLine(text, [&](std::string_view line) {
    const std::string_view s = Trimmed(line);
    switch (state) {
      case Before:
        if (s == CLEARSIGN_BEGIN) state = Headers;
        break;
      case Headers:
        if (s.empty()) state = Body;
        break;
      case Body:
        if (s == SIGNATURE_BEGIN) {
          state = After;
          break;
        }
        // Only one dash escape is undone, on the untrimmed line: "- - x" becomes "- x".
        if (line.substr(0, 2) == "- ") line.remove_prefix(2);
        strSigned.append(line).push_back('\n');
        break;
      case After:
        break;
    }
  });
  if (state == Before) return std::string(text);
  // A signed block that never ends signs nothing that can be trusted.
  bClearsigned = true;
  return state == After ? strSigned : std::string();
}

ChecksumListing FindListedDigests(std::string_view text, std::string_view strName, bool bBareDigest) {
  bool bClearsigned = false;
  const std::string strSigned = SignedText(text, bClearsigned);
  ChecksumListing listing = FindListedDigestsInSignedText(strSigned, strName, bBareDigest);
  listing.bClearsigned = bClearsigned;
  return listing;
}

ChecksumListing FindListedDigestsInSignedText(std::string_view signedText, std::string_view strName,
                                              bool bBareDigest) {
  ChecksumListing listing;
  EachLine(signedText, [&](std::string_view s) {
    const std::optional<Line> line = ParseLine(s);
    if (!line) return;
    // A named line must name strName; a nameless one counts only when bBareDigest is set.
    if (line->name ? !NamesFile(*line->name, strName) : !bBareDigest) return;
    // A kind is never added twice. A repeat of the same digest is passed over, while a different
    // one sets Conflicting.
    for (const ListedDigest& known : listing.digests) {
      if (known.eKind != line->digest.eKind) continue;
      if (known.strHex != line->digest.strHex) listing.status = ChecksumListing::Status::Conflicting;
      return;
    }
    // Inserting SHA-256 at the front keeps it first whatever order the lines come in.
    if (line->digest.eKind == DigestKind::Sha256) listing.digests.insert(listing.digests.begin(), line->digest);
    else listing.digests.push_back(line->digest);
    // Only NotListed is promoted, so a Conflicting status survives lines of a new kind.
    if (listing.status == ChecksumListing::Status::NotListed) listing.status = ChecksumListing::Status::Listed;
  });
  // On a conflict no digest is returned, so neither value can be checked against.
  if (listing.status == ChecksumListing::Status::Conflicting) listing.digests.clear();
  return listing;
}
