#pragma once

class QWidget;

// Gives Control and its children the standard dark or light palette (nothing for null). Colours a
// control sets for itself afterwards stay its own.
void SetMacSettingsAppearance(QWidget *Control, bool Dark);
