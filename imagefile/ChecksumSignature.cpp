#include "imagefile/ChecksumSignature.h"

#include <gpgme.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;

// Runs the operations of a context through an event loop of this check's
// own, so that one still running when the time allowed is over is
// cancelled: GPGME's own loop takes a cancel only once gpg writes something,
// and a gpg that waits silently (for an agent that does not answer) would
// hold the run for ever. The keys a listing finds are kept.
class CDeadlineLoop {
public:
  CDeadlineLoop(gpgme_ctx_t ctx, Clock::time_point deadline) : m_ctx(ctx), m_deadline(deadline) {
    gpgme_io_cbs callbacks{&Add, this, &Remove, &Event, this};
    gpgme_set_io_cbs(ctx, &callbacks);
  }
  CDeadlineLoop(const CDeadlineLoop&) = delete;
  CDeadlineLoop& operator=(const CDeadlineLoop&) = delete;

  // Starts an operation with fnStart and runs it to its end: its error, or
  // GPG_ERR_TIMEOUT when the time ran out and it was cancelled (and every
  // later operation is refused alike).
  gpgme_error_t Run(const std::function<gpgme_error_t()>& fnStart) {
    if (m_bTimedOut) return gpg_error(GPG_ERR_TIMEOUT);
    m_bDone = false;
    m_err = 0;
    if (const gpgme_error_t err = fnStart(); err) return err;
    while (!m_bDone) {
      m_watches.remove_if([](const Watch& watch) { return !watch.bActive; });
      const Clock::time_point now = Clock::now();
      if (now >= m_deadline || m_watches.empty()) return Cancel(now >= m_deadline);
      std::vector<pollfd> fds;
      std::vector<Watch*> watched;
      for (Watch& watch : m_watches) {
        fds.push_back({watch.nFd, static_cast<short>(watch.bRead ? POLLIN : POLLOUT), 0});
        watched.push_back(&watch);
      }
      const auto nWait = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now).count();
      const int nReady = poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(nWait, INT_MAX)));
      if (nReady < 0 && errno != EINTR) return Cancel(false);
      for (std::size_t i = 0; nReady > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0 && watched[i]->bActive) watched[i]->fnCallback(watched[i]->pCallbackData, fds[i].fd);
    }
    return m_err;
  }
  bool TimedOut() const { return m_bTimedOut; }
  // The keys the last listing found.
  std::vector<Key> TakeKeys() { return std::move(m_keys); }

private:
  struct Watch {
    int nFd;
    bool bRead;
    gpgme_io_cb_t fnCallback;
    void* pCallbackData;
    bool bActive;
  };

  // Cancels the operation: GPGME then takes back its callbacks and ends it.
  gpgme_error_t Cancel(bool bTimedOut) {
    m_bTimedOut = bTimedOut;
    gpgme_cancel(m_ctx);
    m_watches.clear();
    return gpg_error(bTimedOut ? GPG_ERR_TIMEOUT : GPG_ERR_GENERAL);
  }

  static gpgme_error_t Add(void* pData, int nFd, int nDir, gpgme_io_cb_t fnCallback, void* pCallbackData,
                           void** ppTag) {
    auto& loop = *static_cast<CDeadlineLoop*>(pData);
    loop.m_watches.push_back({nFd, nDir != 0, fnCallback, pCallbackData, true});
    *ppTag = &loop.m_watches.back();
    return 0;
  }
  static void Remove(void* pTag) { static_cast<Watch*>(pTag)->bActive = false; }
  static void Event(void* pData, gpgme_event_io_t type, void* pTypeData) {
    auto& loop = *static_cast<CDeadlineLoop*>(pData);
    if (type == GPGME_EVENT_DONE) {
      const auto* pDone = static_cast<gpgme_io_event_done_data_t>(pTypeData);
      loop.m_err = pDone == nullptr ? 0 : pDone->err != 0 ? pDone->err : pDone->op_err;
      loop.m_bDone = true;
    } else if (type == GPGME_EVENT_NEXT_KEY) {
      loop.m_keys.emplace_back(static_cast<gpgme_key_t>(pTypeData));
    }
  }

  gpgme_ctx_t m_ctx;
  Clock::time_point m_deadline;
  std::list<Watch> m_watches;  // a list: the tags GPGME holds stay valid
  std::vector<Key> m_keys;
  bool m_bDone = false;
  gpgme_error_t m_err = 0;
  bool m_bTimedOut = false;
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

// A context for OpenPGP that never asks a key server: offline, gpg does not
// use its network helper at all. strHome is its key store, or empty for the
// user's own; strProgram the gpg to run, or empty for GPGME's.
Context OpenContext(const std::string& strHome, const std::string& strProgram, std::string& strProblem) {
  InitialiseGpgme();
  gpgme_ctx_t ctx = nullptr;
  gpgme_error_t err = gpgme_new(&ctx);
  Context context(ctx);
  if (!err) err = gpgme_set_protocol(ctx, GPGME_PROTOCOL_OpenPGP);
  if (!err && (!strHome.empty() || !strProgram.empty()))
    err = gpgme_ctx_set_engine_info(ctx, GPGME_PROTOCOL_OpenPGP, strProgram.empty() ? nullptr : strProgram.c_str(),
                                    strHome.empty() ? nullptr : strHome.c_str());
  if (!err) gpgme_set_offline(ctx, 1);
  if (err) {
    strProblem = "cannot use OpenPGP: " + ErrorText(err);
    return nullptr;
  }
  return context;
}

bool ImportKeyring(CDeadlineLoop& loop, gpgme_ctx_t ctx, const std::string& strKeyring, std::string& strProblem) {
  std::error_code error;
  if (!fs::is_regular_file(strKeyring, error)) {
    strProblem = strKeyring + ": " + (error ? error.message() : "is not a regular file");
    return false;
  }
  gpgme_data_t data = nullptr;
  gpgme_error_t err = gpgme_data_new_from_file(&data, strKeyring.c_str(), 1);
  const Data keys(data);
  if (!err) err = loop.Run([&] { return gpgme_op_import_start(ctx, data); });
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

std::string FirstUserId(CDeadlineLoop& loop, gpgme_ctx_t ctx, const std::string& strFingerprint) {
  if (strFingerprint.empty() || loop.Run([&] { return gpgme_op_keylist_start(ctx, strFingerprint.c_str(), 0); }) != 0)
    return std::string();
  const std::vector<Key> keys = loop.TakeKeys();
  if (keys.empty()) return std::string();
  const gpgme_key_t key = keys.front().get();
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
void Judge(CDeadlineLoop& loop, gpgme_ctx_t ctx, bool bOwnKeys, SignatureCheck& check) {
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
  // The listing of the key ends the verification's result: its fingerprint
  // is kept first.
  const std::string strFingerprint = chosen->fpr != nullptr ? chosen->fpr : "";
  if (check.eVerdict != Verdict::UnknownKey) check.strUserId = FirstUserId(loop, ctx, strFingerprint);
}

// Verifies the clearsigned text, keeping the text the signature covers.
void VerifyClearsigned(CDeadlineLoop& loop, gpgme_ctx_t ctx, std::string_view text, bool bOwnKeys,
                       SignatureCheck& check) {
  gpgme_data_t signedData = nullptr;
  gpgme_data_t plainData = nullptr;
  gpgme_error_t err = gpgme_data_new_from_mem(&signedData, text.data(), text.size(), 0);
  const Data held(signedData);
  if (!err) err = gpgme_data_new(&plainData);
  const Data plain(plainData);
  if (!err) err = loop.Run([&] { return gpgme_op_verify_start(ctx, signedData, nullptr, plainData); });
  if (err) {
    check.eVerdict = Verdict::Unreadable;
    check.strProblem = "no signature could be read from it: " + ErrorText(err);
    return;
  }
  Judge(loop, ctx, bOwnKeys, check);
  if (check.eVerdict == Verdict::Unreadable) return;
  std::string strPlain;
  char buffer[4096];
  gpgme_data_seek(plainData, 0, SEEK_SET);
  for (ssize_t n; (n = gpgme_data_read(plainData, buffer, sizeof buffer)) > 0;)
    strPlain.append(buffer, static_cast<std::size_t>(n));
  check.signedText = std::move(strPlain);
}

void VerifyDetached(CDeadlineLoop& loop, gpgme_ctx_t ctx, std::string_view text, bool bOwnKeys,
                    SignatureCheck& check) {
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
  if (!err) err = loop.Run([&] { return gpgme_op_verify_start(ctx, signatureData, signedData, nullptr); });
  if (err) {
    check.eVerdict = Verdict::Unreadable;
    check.strProblem = "not an OpenPGP signature: " + ErrorText(err);
    return;
  }
  Judge(loop, ctx, bOwnKeys, check);
}

// How the time a check may take is said.
std::string LimitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " seconds";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

SignatureCheck CheckChecksumSignature(const std::string& strPath, std::string_view text, bool bClearsigned,
                                      const std::string& strKeyring, const SignatureCheckLimits& limits) {
  SignatureCheck check;
  check.strSignaturePath = bClearsigned ? strPath : DetachedSignatureBeside(strPath);
  if (check.strSignaturePath.empty()) return check;

  const Clock::time_point deadline = Clock::now() + limits.limit;
  const CHeldPipeSignal held;
  CScratchKeyStore store;
  const bool bOwnKeys = strKeyring.empty();
  if (!bOwnKeys && !store.Create(check.strProblem)) {
    check.eVerdict = Verdict::KeysUnusable;
    return check;
  }
  const Context context = OpenContext(store.Path(), limits.strGpgProgram, check.strProblem);
  if (!context) {
    check.eVerdict = bOwnKeys ? Verdict::Unreadable : Verdict::KeysUnusable;
    return check;
  }
  CDeadlineLoop loop(context.get(), deadline);
  if (!bOwnKeys && !ImportKeyring(loop, context.get(), strKeyring, check.strProblem)) {
    check.eVerdict = Verdict::KeysUnusable;
  } else if (bClearsigned) {
    VerifyClearsigned(loop, context.get(), text, bOwnKeys, check);
  } else {
    VerifyDetached(loop, context.get(), text, bOwnKeys, check);
  }
  // Whatever the check got to before the time ran out, it did not end: it
  // vouches for nothing.
  if (loop.TimedOut()) {
    check = SignatureCheck{Verdict::TimedOut, check.strSignaturePath, check.strKeyId, std::string(),
                           "gpg did not end the check within " + LimitText(limits.limit), std::nullopt};
  }
  return check;
}
