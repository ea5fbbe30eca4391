#pragma once

// The catalogue texts the engines show. Each is looked up again every time a
// caption or question is built, so a changed settings file takes effect at
// the next chunk.
struct MessageRef {
  unsigned nId;
  const char* pszKey;
};

inline constexpr MessageRef MSG_ERR_READ_READ{125, "ERR_READ_READ"};
inline constexpr MessageRef MSG_ERR_READ_WRITE{126, "ERR_READ_WRITE"};
inline constexpr MessageRef MSG_READING{127, "READING"};
inline constexpr MessageRef MSG_READ_CANCEL_INFO{128, "READ_CANCEL_INFO"};
inline constexpr MessageRef MSG_READ_CANCEL{129, "READ_CANCEL"};
inline constexpr MessageRef MSG_READ_DONE{130, "READ_DONE"};
inline constexpr MessageRef MSG_ERR_WRITE_READ{131, "ERR_WRITE_READ"};
inline constexpr MessageRef MSG_ERR_WRITE_WRITE{132, "ERR_WRITE_WRITE"};
inline constexpr MessageRef MSG_WRITEING{133, "WRITEING"};
inline constexpr MessageRef MSG_WRITE_CANCEL_INFO{134, "WRITE_CANCEL_INFO"};
inline constexpr MessageRef MSG_WRITE_CANCEL{135, "WRITE_CANCEL"};
inline constexpr MessageRef MSG_WRITE_DONE{136, "WRITE_DONE"};
inline constexpr MessageRef MSG_VERIFYING{139, "VERIFYING"};
inline constexpr MessageRef MSG_VERIFY_ERROR{141, "VERIFY_ERROR"};
inline constexpr MessageRef MSG_VERIFY_MD5_ERROR{141, "VERIFY_MD5_ERROR"};
inline constexpr MessageRef MSG_VERIFY_DONE{142, "VERIFY_DONE"};
inline constexpr MessageRef MSG_VERIFY_CANCEL_INFO{143, "VERIFY_CANCEL_INFO"};
inline constexpr MessageRef MSG_VERIFY_CANCEL{144, "VERIFY_CANCEL"};

// The four texts of the run every engine shares; failure texts and Verify's
// outcomes are passed where they happen.
struct EngineTexts {
  MessageRef running;         // word of the running caption
  MessageRef cancelQuestion;  // asked for each cancel request
  MessageRef cancelled;       // caption after a confirmed cancel
  MessageRef done;            // caption of a completed run
};

inline constexpr EngineTexts BACKUP_TEXTS{MSG_READING, MSG_READ_CANCEL_INFO, MSG_READ_CANCEL, MSG_READ_DONE};
inline constexpr EngineTexts RESTORE_TEXTS{MSG_WRITEING, MSG_WRITE_CANCEL_INFO, MSG_WRITE_CANCEL, MSG_WRITE_DONE};
inline constexpr EngineTexts FILL_TEXTS{MSG_WRITEING, MSG_WRITE_CANCEL_INFO, MSG_WRITE_CANCEL, MSG_WRITE_DONE};
inline constexpr EngineTexts VERIFY_TEXTS{MSG_VERIFYING, MSG_VERIFY_CANCEL_INFO, MSG_VERIFY_CANCEL,
                                          MSG_VERIFY_DONE};
inline constexpr EngineTexts DIGEST_FILE_TEXTS{MSG_READING, MSG_READ_CANCEL_INFO, MSG_READ_CANCEL, MSG_READ_DONE};
