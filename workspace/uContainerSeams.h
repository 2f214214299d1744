#pragma once

// Small routines of the browser view's units that the window calls and that the view does not
// offer yet (camera and microphone, custom-service icons). Each is built whole
// here, with the name its own unit will give it; when that unit arrives it takes the routine
// over and this copy goes.

#include <functional>
#include <string>

class TMainForm;

// 1 "microphone", 2 "camera", 3 "camera and microphone", anything else empty.
std::string MediaRequestDescription(int Mask);
// ConfigFolder (with a trailing separator) + "custom-icons/" + ServiceId + ".png"; empty unless
// ServiceId is 1 to 100 characters of "a".."z", "0".."9" and "-".
std::string CustomServiceIconPath(const std::string &ConfigFolder, const std::string &ServiceId);
// The view's custom-service set-up: the canonical start address (empty when not acceptable),
// the icon file, the icon background of the asset folder and the icon-changed event.
void ConfigureCustomService(TMainForm &View, const std::string &Url, const std::string &IconFile,
                            std::function<void(TMainForm *)> OnIconChanged);
