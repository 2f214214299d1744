#pragma once

#include <string>

// Registers the six Lato files of FontFolder (empty: the asset folder's "fonts") for this process
// and makes "Lato" the family of tooltips and menus. True when all six were registered; a missing
// or broken file is skipped without a message. Needs the application object.
bool ConfigureQuilloraFonts(const std::string &FontFolder);
