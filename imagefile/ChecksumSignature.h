#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The OpenPGP signature of a published checksum file: the file itself when
// it is clearsigned, else the first of FILE.gpg, FILE.asc, FILE.sig beside
// it. Checked against the public keys of a keyring file the user names
// (imported into a key store made for this check alone and removed after
// it, so the user's own keys are never touched) or, without one, against
// the user's own keys.
struct SignatureCheck {
  enum class Verdict {
    Unsigned,    // neither clearsigned nor a signature beside it
    Good,        // signed by a key of the keyring, and the text is as signed
    Untrusted,   // as Good, by a key of the user's own that they have not marked as valid
    UnknownKey,  // signed by a key that is not in the keyring: nothing could be checked
    Revoked,     // signed by a key its owner has revoked: the signature vouches for nothing
    Bad,         // the text is not what was signed
    Unreadable,  // no signature could be read from it: nothing could be checked
    KeysUnusable,  // the keyring file named for the check cannot be used
    TimedOut,    // gpg did not end the check within the time allowed: nothing could be checked
  };
  Verdict eVerdict = Verdict::Unsigned;
  std::string strSignaturePath;  // the file that holds the signature
  std::string strKeyId;          // the signing key's ID, 16 hexadecimal digits, when known
  std::string strUserId;         // the first user ID of that key, when it is in the keyring
  std::string strProblem;        // Unreadable, KeysUnusable, TimedOut: why
  // A clearsigned file: the text its signature covers, as the OpenPGP engine
  // gave it back from checking (dash escapes undone, nothing outside the
  // signed block). None when the engine could not read the signature.
  std::optional<std::string> signedText;
};

// How long a signature check may take in all: gpg may wait for an agent
// that does not answer or go through a huge keyring, and the run waits for
// the check. Which gpg runs it: empty for the one GPGME finds (tests put in
// one of their own).
struct SignatureCheckLimits {
  std::chrono::milliseconds limit{30000};
  std::string strGpgProgram;
};

// The signature of the checksum file at strPath, whose content is text.
// bClearsigned: the text opens a clearsigned block. strKeyring: the keyring
// file named by the user, or empty for the user's own keys. No key server
// is ever asked: a key that is not at hand is UnknownKey.
SignatureCheck CheckChecksumSignature(const std::string& strPath, std::string_view text, bool bClearsigned,
                                      const std::string& strKeyring, const SignatureCheckLimits& limits = {});
