#pragma once
#include <string>

#include "imagefile/ImageFailure.h"

// Why an image could not be read, in the interface language: the
// catalogue's words for damaged, cut-short and unreadable images, the
// system's for a refused read.
std::string ImageProblemText(const ImageFailure& failure);

class CImageReader;

// After a run that read the image: when its compressed data was damaged,
// cut short or unreadable, says so in a box (the failed caption shows where).
void ExplainImageFailure(const CImageReader& image);
