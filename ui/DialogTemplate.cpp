/*
 * Reads a dialog template from a JSON resource chosen by id and language, filling a DlgTemplate
 * with the window's size, title, font and style flags and one DlgItem per entry of "items". Style
 * names are looked up in name-to-flag tables and ORed together, and control kinds come from a name
 * table. An unknown style or kind, a rectangle without four entries or a size without two stops
 * the load with a message in strError. Errors from an item also get the resource path put in front
 * of them.
 */
#include "ui/DialogTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <utility>

namespace {

struct NamedFlag {
  const char* pszName;
  unsigned nFlag;
};

const NamedFlag g_windowStyles[] = {
    {"caption", DS_CAPTION},
    {"modalframe", DS_MODALFRAME},
    {"clientedge", DS_CLIENTEDGE},
    {"appwindow", DS_APPWINDOW},
    {"thickframe", DS_THICKFRAME},
};

const NamedFlag g_controlStyles[] = {
    {"ownerdraw", CS_OWNERDRAW}, {"defpushbutton", CS_DEFPUSHBUTTON},
    {"icon", CS_ICON},           {"tabstop", CS_TABSTOP},
    {"hidden", CS_HIDDEN},       {"readonly", CS_READONLY},
    {"border", CS_BORDER},       {"right", CS_RIGHT},
    {"center", CS_CENTER},       {"vcenter", CS_VCENTER},
    {"multiline", CS_MULTILINE}, {"vscroll", CS_VSCROLL},
    {"notify", CS_NOTIFY},       {"transparent", CS_TRANSPARENT},
    {"autohscroll", CS_AUTOHSCROLL}, {"smooth", CS_SMOOTH},
    {"nointegralheight", CS_NOINTEGRALHEIGHT},
};

const std::pair<const char*, DlgKind> g_kinds[] = {
    {"button", DlgKind::Button}, {"checkbox", DlgKind::CheckBox},
    {"edit", DlgKind::Edit},     {"static", DlgKind::Static},
    {"progress", DlgKind::Progress}, {"listbox", DlgKind::ListBox},
};

// Starts from zero and ORs in the flag of each name in the array; a value that is not an array
// gives no names, so the result is 0 with success. The whole table is searched for each name, so a
// name listed twice still sets its flag only once. The first name missing from the table fails the
// parse: ["caption","bold"] sets DS_CAPTION and then fails on "bold".
template <std::size_t N>
bool ParseFlags(const QJsonValue& value, const NamedFlag (&table)[N], unsigned& nFlags,
                QString& strError) {
  nFlags = 0;
  for (const QJsonValue& name : value.toArray()) {
    bool bKnown = false;
    for (const NamedFlag& flag : table) {
      if (name.toString() == QLatin1String(flag.pszName)) {
        nFlags |= flag.nFlag;
        bKnown = true;
      }
    }
    if (!bKnown) {
      strError = QStringLiteral("unknown style \"%1\"").arg(name.toString());
      return false;
    }
  }
  return true;
}

// Anything but an array of exactly four entries fails; entries that are not numbers read as 0
// through toInt.
bool ParseRect(const QJsonValue& value, int& x, int& y, int& cx, int& cy) {
  const QJsonArray rect = value.toArray();
  if (rect.size() != 4) return false;
  x = rect[0].toInt();
  y = rect[1].toInt();
  cx = rect[2].toInt();
  cy = rect[3].toInt();
  return true;
}

bool ParseItem(const QJsonObject& object, DlgItem& item, QString& strError) {
  // A missing id reads as 0; the id is read first so that the error messages below can name the
  // control.
  item.nId = object.value("id").toInt();
  bool bKnownKind = false;
  for (const auto& [pszName, kind] : g_kinds) {
    if (object.value("kind").toString() == QLatin1String(pszName)) {
      item.kind = kind;
      bKnownKind = true;
    }
  }
  if (!bKnownKind) {
    strError = QStringLiteral("control %1 has an unknown kind").arg(item.nId);
    return false;
  }
  item.strText = object.value("text").toString();
  if (!ParseRect(object.value("rect"), item.x, item.y, item.cx, item.cy)) {
    strError = QStringLiteral("control %1 has no rectangle").arg(item.nId);
    return false;
  }
  return ParseFlags(object.value("style"), g_controlStyles, item.nStyle, strError);
}

}  // namespace

bool LoadDialogTemplate(int nId, bool bJapanese, DlgTemplate& tmpl, QString& strError) {
  // For nId 5 in Japanese the resource is :/dialogs/5.ja.json.
  const QString strPath =
      QStringLiteral(":/dialogs/%1.%2.json").arg(nId).arg(bJapanese ? "ja" : "en");
  QFile file(strPath);
  if (!file.open(QIODevice::ReadOnly)) {
    strError = QStringLiteral("dialog template %1 is missing").arg(strPath);
    return false;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (!document.isObject()) {
    strError = QStringLiteral("%1: %2").arg(strPath, parseError.errorString());
    return false;
  }
  const QJsonObject root = document.object();
  // The template is reset so that nothing from an earlier load is mixed in; after a later failure,
  // tmpl holds what was parsed up to that point.
  tmpl = DlgTemplate();
  tmpl.nId = nId;
  tmpl.strTitle = root.value("title").toString();
  tmpl.strFont = root.value("font").toString();
  // A template without "points" gets 9.
  tmpl.nPoints = root.value("points").toInt(9);
  const QJsonArray size = root.value("size").toArray();
  if (size.size() != 2) {
    strError = QStringLiteral("%1: no size").arg(strPath);
    return false;
  }
  tmpl.cx = size[0].toInt();
  tmpl.cy = size[1].toInt();
  if (!ParseFlags(root.value("style"), g_windowStyles, tmpl.nStyle, strError)) return false;
  for (const QJsonValue& value : root.value("items").toArray()) {
    DlgItem item;
    if (!ParseItem(value.toObject(), item, strError)) {
      strError = strPath + QStringLiteral(": ") + strError;
      return false;
    }
    tmpl.items.push_back(item);
  }
  return true;
}
