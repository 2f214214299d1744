#pragma once

// Files dragged from the desktop onto a service view. The engine's own drop handling would hand
// the page folders and names of missing files too; the filter lets only existing regular files
// through, answers "no operation" when none is left, and passes the rest to the engine as the
// same drag with the filtered file list. The page never navigates on a drop (the browser
// component switches that off).

class QWidget;

// Watches the drags over View (the engine's view widget of a browser). Enabling a view twice
// watches it once.
void EnableMacBrowserDrop(QWidget *View);
// Stops watching View; nothing when it is not watched.
void DisableMacBrowserDrop(QWidget *View);
