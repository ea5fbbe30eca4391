#pragma once

// The controls of the program's dialogs by name, with the ids their
// templates (res/dialogs) give them. IDOK (1) and IDCANCEL (2) are the
// dialog layer's own.

// The main window (template 102).
enum : int {
  IDC_CHOOSE_DISK = 1000,
  IDC_TARGET_DISK = 1001,    // the chosen disk's label, read-only
  IDC_TARGET_FILE = 1002,    // the image's file name
  IDC_TARGET_PATH = 1003,    // the image's directory
  IDC_CHOOSE_FILE = 1004,
  IDC_BACKUP = 1005,
  IDC_RESTORE = 1006,
  IDC_PROGRESS = 1007,
  IDC_MD5_TEXT = 1008,       // the digest of the last run
  IDC_NOTICE = 1009,         // the maker's line at the bottom
  IDC_MD5 = 1010,
  IDC_LABEL_TARGET_DISK = 1012,
  IDC_LABEL_TARGET_FILE = 1013,
  IDC_LABEL_PATH = 1014,
  IDC_LABEL_FILENAME = 1015,
  IDC_VERIFY = 1022,
  IDC_UNPROTECT = 1024,      // the protection check box
  IDC_UNPROTECT_TEXT = 1025,
};

// The about box (template 100).
enum : int {
  IDC_HELP_TEXT = 1016,
  IDC_VERSION_LINE = 1021,
};

// The disk chooser (template 129).
enum : int {
  IDC_DISK_LIST = 1008,
};
