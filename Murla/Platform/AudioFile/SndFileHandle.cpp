/*
 * Closes a libsndfile handle when its owner goes, ignoring the result.
 */
#include "Murla/Platform/AudioFile/SndFileHandle.h"

#include <sndfile.h>

void SndFileCloser::operator()(SNDFILE* file) const { sf_close(file); }
