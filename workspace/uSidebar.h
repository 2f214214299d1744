#pragma once

// The sidebar's button family and the window's palettes, for the window's units: the buttons
// and cards are in uSidebarButton, the palettes and AppDarkMode in uAppTheme.

#include "uAppTheme.h"
#include "uSidebarButton.h"
