#include "imagefile/ChecksumSignature.h"

#include <gpgme.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Far beyond any detached signature; a larger file is not read into memory.
constexpr std::uintmax_t MAX_SIGNATURE_FILE = 1u << 20;

using Verdict = SignatureCheck::Verdict;

struct ContextRelease {
  void operator()(gpgme_ctx_t ctx) const { gpgme_release(ctx); }
};
struct DataRelease {
  void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
struct KeyRelease {
  void operator()(gpgme_key_t key) const { gpgme_key_unref(key); }
};
using Context = std::unique_ptr<gpgme_context, ContextRelease>;
using Data = std::unique_ptr<gpgme_data, DataRelease>;
using Key = std::unique_ptr<_gpgme_key, KeyRelease>;

std::string ErrorText(gpgme_error_t err) { return gpgme_strerror(err); }

// GPGME must learn its version before the first context, once per process.
void InitialiseGpgme() {
  static std::once_flag once;
  std::call_once(once, [] { gpgme_check_version(nullptr); });
}

// GPGME talks to gpg through pipes on the calling thread; a gpg that exits
// before it has read everything would end this process by SIGPIPE. While a
// check runs the signal is held back on this thread, so a write fails with
// EPIPE instead, and one left pending is taken before it is let through.
class CHeldPipeSignal {
public:
  CHeldPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &m_previous);
    sigset_t pending;
    sigpending(&pending);
    m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~CHeldPipeSignal() {
    sigset_t pending;
    sigpending(&pending);
    if (!m_bWasPending && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec now{0, 0};
      sigtimedwait(&pipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
  }
  CHeldPipeSignal(const CHeldPipeSignal&) = delete;
  CHeldPipeSignal& operator=(const CHeldPipeSignal&) = delete;

private:
  sigset_t m_previous;
  bool m_bWasPending = false;
};

// A key store made for one check: the keys of the user's keyring file are
// imported here, never into the user's own. gpg is told not to start an
// agent for it, so nothing keeps running once the folder is removed.
class CScratchKeyStore {
public:
  // False, with the reason, when the folder cannot be made.
  bool Create(std::string& strProblem) {
    std::string strTemplate = (fs::temp_directory_path() / "vodrak-keys-XXXXXX").string();
    if (mkdtemp(strTemplate.data()) == nullptr) {
      strProblem = std::string("cannot make a key store: ") + std::strerror(errno);
      return false;
    }
    m_path = strTemplate;
    std::ofstream conf(m_path / "gpg.conf");
    // No agent, no lock files, no seed file, no trust database to update:
    // gpg writes nothing here but the imported keys. The keys of the
    // user's keyring file are the ones trusted.
    conf << "no-autostart\nlock-never\nno-random-seed-file\ntrust-model always\n";
    conf.close();
    if (!conf) {
      strProblem = "cannot make a key store: " + (m_path / "gpg.conf").string() + " could not be written";
      return false;
    }
    return true;
  }
  // GPGME does not wait for gpg to exit: a gpg that ends its work a moment
  // after the answer came could still be deleting a file of its own while
  // the folder is removed. The folder is removed until it is gone, for at
  // most a second.
  ~CScratchKeyStore() {
    if (m_path.empty()) return;
    for (int nTry = 0; nTry < 50; ++nTry) {
      std::error_code error;
      fs::remove_all(m_path, error);
      if (!fs::exists(m_path, error)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string Path() const { return m_path.string(); }

private:
  fs::path m_path;
};

bool ReadSmallFile(const std::string& strPath, std::string& strContent, std::string& strProblem) {
  std::error_code error;
  const std::uintmax_t nBytes = fs::file_size(strPath, error);
  if (error) {
    strProblem = error.message();
    return false;
  }
  if (nBytes > MAX_SIGNATURE_FILE) {
    strProblem = "is too large for a signature";
    return false;
  }
  std::ifstream file(strPath, std::ios::binary);
  strContent.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (!file && !file.eof()) {
    strProblem = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

// The first of FILE.gpg, FILE.asc, FILE.sig that exists; empty for none.
std::string DetachedSignatureBeside(const std::string& strPath) {
  for (const char* pszExtension : {".gpg", ".asc", ".sig"}) {
    const std::string strCandidate = strPath + pszExtension;
    std::error_code error;
    if (fs::exists(fs::symlink_status(strCandidate, error))) return strCandidate;
  }
  return std::string();
}

// A context for OpenPGP that never asks a key server; strHome is its key
// store, or empty for the user's own.
Context OpenContext(const std::string& strHome, std::string& strProblem) {
  InitialiseGpgme();
  gpgme_ctx_t ctx = nullptr;
  gpgme_error_t err = gpgme_new(&ctx);
  Context context(ctx);
  if (!err) err = gpgme_set_protocol(ctx, GPGME_PROTOCOL_OpenPGP);
  if (!err && !strHome.empty()) err = gpgme_ctx_set_engine_info(ctx, GPGME_PROTOCOL_OpenPGP, nullptr, strHome.c_str());
  if (!err) gpgme_set_offline(ctx, 1);
  if (err) {
    strProblem = "cannot use OpenPGP: " + ErrorText(err);
    return nullptr;
  }
  return context;
}

bool ImportKeyring(gpgme_ctx_t ctx, const std::string& strKeyring, std::string& strProblem) {
  std::error_code error;
  if (!fs::is_regular_file(strKeyring, error)) {
    strProblem = strKeyring + ": " + (error ? error.message() : "is not a regular file");
    return false;
  }
  gpgme_data_t data = nullptr;
  gpgme_error_t err = gpgme_data_new_from_file(&data, strKeyring.c_str(), 1);
  const Data keys(data);
  if (!err) err = gpgme_op_import(ctx, data);
  if (err) {
    strProblem = strKeyring + ": " + ErrorText(err);
    return false;
  }
  const gpgme_import_result_t result = gpgme_op_import_result(ctx);
  if (result == nullptr || result->imported + result->unchanged == 0) {
    strProblem = strKeyring + ": holds no public key";
    return false;
  }
  return true;
}

std::string KeyIdOf(const char* pszFingerprint) {
  const std::string strFingerprint = pszFingerprint != nullptr ? pszFingerprint : "";
  return strFingerprint.size() > 16 ? strFingerprint.substr(strFingerprint.size() - 16) : strFingerprint;
}

std::string FirstUserId(gpgme_ctx_t ctx, const char* pszFingerprint) {
  gpgme_key_t key = nullptr;
  if (pszFingerprint == nullptr || gpgme_get_key(ctx, pszFingerprint, &key, 0) != 0) return std::string();
  const Key held(key);
  return key->uids != nullptr && key->uids->uid != nullptr ? key->uids->uid : std::string();
}

// How much a signature's verdict weighs against the others of the same
// text: one bad signature makes the text bad whatever others say.
int Weight(Verdict eVerdict) {
  switch (eVerdict) {
    case Verdict::Bad:
      return 5;
    case Verdict::Revoked:
      return 4;
    case Verdict::Unreadable:
      return 3;
    case Verdict::UnknownKey:
      return 2;
    case Verdict::Untrusted:
      return 1;
    default:
      return 0;
  }
}

Verdict VerdictOf(gpgme_signature_t sig, bool bOwnKeys) {
  switch (gpg_err_code(sig->status)) {
    case GPG_ERR_NO_ERROR:
    case GPG_ERR_SIG_EXPIRED:
    case GPG_ERR_KEY_EXPIRED:
      return bOwnKeys && sig->validity < GPGME_VALIDITY_MARGINAL ? Verdict::Untrusted : Verdict::Good;
    case GPG_ERR_NO_PUBKEY:
      return Verdict::UnknownKey;
    case GPG_ERR_BAD_SIGNATURE:
      return Verdict::Bad;
    case GPG_ERR_CERT_REVOKED:
      return Verdict::Revoked;
    default:
      return Verdict::Unreadable;
  }
}

// The verdict of the weightiest signature of a verification, and its key.
void Judge(gpgme_ctx_t ctx, bool bOwnKeys, SignatureCheck& check) {
  const gpgme_verify_result_t result = gpgme_op_verify_result(ctx);
  if (result == nullptr || result->signatures == nullptr) {
    check.eVerdict = Verdict::Unreadable;
    check.strProblem = "holds no signature";
    return;
  }
  gpgme_signature_t chosen = result->signatures;
  for (gpgme_signature_t sig = chosen->next; sig != nullptr; sig = sig->next)
    if (Weight(VerdictOf(sig, bOwnKeys)) > Weight(VerdictOf(chosen, bOwnKeys))) chosen = sig;
  check.eVerdict = VerdictOf(chosen, bOwnKeys);
  check.strKeyId = KeyIdOf(chosen->fpr);
  if (check.eVerdict == Verdict::Unreadable) check.strProblem = "the signature cannot be checked: " + ErrorText(chosen->status);
  if (check.eVerdict != Verdict::UnknownKey) check.strUserId = FirstUserId(ctx, chosen->fpr);
}

// Verifies the clearsigned text, keeping the text the signature covers.
void VerifyClearsigned(gpgme_ctx_t ctx, std::string_view text, bool bOwnKeys, SignatureCheck& check) {
  gpgme_data_t signedData = nullptr;
  gpgme_data_t plainData = nullptr;
  gpgme_error_t err = gpgme_data_new_from_mem(&signedData, text.data(), text.size(), 0);
  const Data held(signedData);
  if (!err) err = gpgme_data_new(&plainData);
  const Data plain(plainData);
  if (!err) err = gpgme_op_verify(ctx, signedData, nullptr, plainData);
  if (err) {
    check.eVerdict = Verdict::Unreadable;
    check.strProblem = "no signature could be read from it: " + ErrorText(err);
    return;
  }
  Judge(ctx, bOwnKeys, check);
  if (check.eVerdict == Verdict::Unreadable) return;
  std::string strPlain;
  char buffer[4096];
  gpgme_data_seek(plainData, 0, SEEK_SET);
  for (ssize_t n; (n = gpgme_data_read(plainData, buffer, sizeof buffer)) > 0;)
    strPlain.append(buffer, static_cast<std::size_t>(n));
  check.signedText = std::move(strPlain);
}

void VerifyDetached(gpgme_ctx_t ctx, std::string_view text, bool bOwnKeys, SignatureCheck& check) {
  std::string strSignature;
  if (!ReadSmallFile(check.strSignaturePath, strSignature, check.strProblem)) {
    check.eVerdict = Verdict::Unreadable;
    return;
  }
  gpgme_data_t signatureData = nullptr;
  gpgme_data_t signedData = nullptr;
  gpgme_error_t err = gpgme_data_new_from_mem(&signatureData, strSignature.data(), strSignature.size(), 0);
  const Data signature(signatureData);
  if (!err) err = gpgme_data_new_from_mem(&signedData, text.data(), text.size(), 0);
  const Data held(signedData);
  if (!err) err = gpgme_op_verify(ctx, signatureData, signedData, nullptr);
  if (err) {
    check.eVerdict = Verdict::Unreadable;
    check.strProblem = "not an OpenPGP signature: " + ErrorText(err);
    return;
  }
  Judge(ctx, bOwnKeys, check);
}

}  // namespace

SignatureCheck CheckChecksumSignature(const std::string& strPath, std::string_view text, bool bClearsigned,
                                      const std::string& strKeyring) {
  SignatureCheck check;
  check.strSignaturePath = bClearsigned ? strPath : DetachedSignatureBeside(strPath);
  if (check.strSignaturePath.empty()) return check;

  const CHeldPipeSignal held;
  CScratchKeyStore store;
  const bool bOwnKeys = strKeyring.empty();
  if (!bOwnKeys && !store.Create(check.strProblem)) {
    check.eVerdict = Verdict::KeysUnusable;
    return check;
  }
  const Context context = OpenContext(store.Path(), check.strProblem);
  if (!context) {
    check.eVerdict = bOwnKeys ? Verdict::Unreadable : Verdict::KeysUnusable;
    return check;
  }
  if (!bOwnKeys && !ImportKeyring(context.get(), strKeyring, check.strProblem)) {
    check.eVerdict = Verdict::KeysUnusable;
    return check;
  }
  if (bClearsigned) VerifyClearsigned(context.get(), text, bOwnKeys, check);
  else VerifyDetached(context.get(), text, bOwnKeys, check);
  return check;
}
