/*
 * Gives a childless widget its title, size and filled background.
 */
#include "uContainerFormPlaceholder.h"

TContainerFormPlaceholder::TContainerFormPlaceholder()
{
    setWindowTitle(QStringLiteral("Quillora"));
    resize(1100, 750);
    setAutoFillBackground(true);
}
