#pragma once

#include <QWidget>

// Stands in for the main window until the real one exists: an empty "Quillora" window of the
// main window's default size. Replaced as a whole by TContainerForm.
class TContainerFormPlaceholder : public QWidget
{
public:
    TContainerFormPlaceholder();
};
