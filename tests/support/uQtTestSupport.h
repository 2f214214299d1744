#pragma once

// Qt pieces shared by the widget tests, screenshot tools and benchmarks.

// Registers the Lato files of the built asset folder with the application, as the program does at
// start-up, so that text is measured and painted with the fonts the users see.
void RegisterAssetFonts();
