#pragma once
#include <QImage>

// The title banner of the main window (bitmap 148): loaded at set-up,
// released by the quit command.
extern QImage g_bmpSkin;
