#pragma once
// applyAppearance: puts the user's appearance choice into effect for the application and every window
// at once. Qt has no colour-scheme switch of its own, so the application takes the Fusion style with one
// of Murla's two palettes:
//
//   light    the light palette
//   dark     the dark palette (Murla's dark window background and surfaces, white text)
//   system   follows the desktop's preference from the settings portal while it says light or dark, also
//            when it changes later; without a portal (or with no preference) the light or the dark palette
//            as the palette the application had before the first call is light or dark
//
// Windows that set a palette of their own keep it. GUI thread only, after the QApplication exists.
#include <QPalette>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "MurlaCore/Settings/MurlaSettings.h"

void applyAppearance(AppAppearance appearance);

// The scheme the application shows now.
ColorScheme appliedColorScheme();

QPalette lightAppPalette();
QPalette darkAppPalette();
