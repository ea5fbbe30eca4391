#pragma once
#include <string>
#include <vector>

#include "device/Diskinfo.h"

// The disk list as vodrak-cli prints it.

// One line per entry: the label exactly as the chooser shows it, then, each
// after a tab, the disk's model, its bus and the labels of its volumes
// (empty where unknown), so that `cut -f1` gives the label alone. Each field
// is shown by PrintableText: a label's own tab, line break or escape
// sequence can neither split the line nor reach the terminal.
std::string ListText(const std::vector<CDiskinfo>& list);

// A JSON array with one object per entry and every fact known of it, for
// scripts. Bytes that are not UTF-8 (a volume label can hold any) become
// U+FFFD, so the text is always valid JSON.
std::string ListJson(const std::vector<CDiskinfo>& list);
