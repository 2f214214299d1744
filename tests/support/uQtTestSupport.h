#pragma once

// Qt pieces shared by the widget tests, screenshot tools and benchmarks.

#include <functional>

// Registers the Lato files of the built asset folder with the application, as the program does at
// start-up, so that text is measured and painted with the fonts the users see.
void RegisterAssetFonts();

// Runs the event loop until Condition holds (true) or TimeoutMs passed (false): the way tests
// wait for the engine, pages and queued calls, never with a fixed sleep.
bool ProcessEventsUntil(const std::function<bool()> &Condition, int TimeoutMs = 20000);
