#pragma once

#include <string>

// A fresh private folder (mode 0700) under $TMPDIR or /tmp, removed with everything in it when
// the object ends.
class TTestFolder {
public:
    // Prefix names the folder ("<prefix>-XXXXXX"); throws std::runtime_error when it cannot be made.
    explicit TTestFolder(const std::string &Prefix = "quillora-test");
    ~TTestFolder();
    TTestFolder(const TTestFolder &) = delete;
    TTestFolder &operator=(const TTestFolder &) = delete;

    // The folder, without a trailing separator.
    const std::string &Path() const { return FPath; }
    // Path + "/" + Name.
    std::string File(const std::string &Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};
