#pragma once
#include <QUrl>
#include <functional>

// The makers' web page, opened by a click on the main window's notice line.
inline constexpr char kMakerPageUrl[] = "https://vodrak.example.org/";

using MakerPageOpener = std::function<void(const QUrl&)>;

// Shows the makers' page through the desktop's URL opener (or the opener a
// test put in its place). A failure to open it is not reported.
void OpenMakerPage();

// Puts opener in the place of the desktop's URL opener; an empty function
// puts the desktop's back.
void SetMakerPageOpener(MakerPageOpener opener);
