#pragma once
#include <QString>
#include <vector>

// Dialog templates are data (res/dialogs/<id>.<en|ja>.json, embedded as Qt
// resources): the window's style, title and font, and every control with its
// kind, styles, caption and rectangle in dialog units.

enum class DlgKind { Button, CheckBox, Edit, Static, Progress, ListBox };

// Window styles of a template.
enum : unsigned {
  DS_CAPTION = 1u << 0,     // title bar with a close box
  DS_MODALFRAME = 1u << 1,  // the fixed dialog frame
  DS_CLIENTEDGE = 1u << 2,  // a sunken edge around the client area
  DS_APPWINDOW = 1u << 3,   // shown in the task bar
  DS_THICKFRAME = 1u << 4,  // the user can resize the window
};

// Control styles of a template item.
enum : unsigned {
  CS_OWNERDRAW = 1u << 0,
  CS_DEFPUSHBUTTON = 1u << 1,
  CS_ICON = 1u << 2,  // a button or a static showing icon <caption> instead of text
  CS_TABSTOP = 1u << 3,
  CS_HIDDEN = 1u << 4,
  CS_READONLY = 1u << 5,
  CS_BORDER = 1u << 6,
  CS_RIGHT = 1u << 7,
  CS_CENTER = 1u << 8,
  CS_VCENTER = 1u << 9,
  CS_MULTILINE = 1u << 10,
  CS_VSCROLL = 1u << 11,
  CS_NOTIFY = 1u << 12,
  CS_TRANSPARENT = 1u << 13,
  CS_AUTOHSCROLL = 1u << 14,
  CS_SMOOTH = 1u << 15,
  CS_NOINTEGRALHEIGHT = 1u << 16,
};

struct DlgItem {
  int nId = 0;
  DlgKind kind = DlgKind::Static;
  unsigned nStyle = 0;
  QString strText;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct DlgTemplate {
  int nId = 0;
  unsigned nStyle = 0;
  QString strTitle;
  QString strFont;
  int nPoints = 9;
  int cx = 0, cy = 0;
  std::vector<DlgItem> items;
};

// The template nId in Japanese or English; false when it is missing or
// malformed (strError then says why).
bool LoadDialogTemplate(int nId, bool bJapanese, DlgTemplate& tmpl, QString& strError);
