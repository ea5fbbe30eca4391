/*
 * Storage for the title banner image, shared by the windows that include its header.
 */
#include "ui/SkinBitmap.h"

QImage g_bmpSkin;
