#pragma once

// The fixture of the main-window tests that start from a settings file of their own.

#include "ContainerTestSupport.h"
#include "TestFolder.h"
#include "uAppTheme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A main-window test in a settings folder of its own, on the X11 platform whatever the session
// says, with the light palette again afterwards.
class TWindowTest : public ::testing::Test
{
protected:
    TTestFolder Folder;

    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", Folder.Path().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_SESSION_TYPE");
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        AppDarkMode = false;
    }
    std::string Ini() const { return Folder.Path() + "quillora/preferences.ini"; }
    void Seed(const std::string &Text) const
    {
        std::filesystem::create_directories(Folder.Path() + "quillora");
        WriteText(Ini(), Text);
    }
    std::string Value(const std::string &Section, const std::string &Key) const
    {
        return IniValue(Ini(), Section, Key);
    }
};
