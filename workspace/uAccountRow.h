#pragma once

// One row of the settings lists: a service of the Existing Accounts list (a drag grip on the
// left) or, in check mode, a calendar of the calendar section (a check box and a colour dot). The
// row draws an icon, its caption and, in check mode, an optional second line, in the palette
// AppDarkMode selects.

#include "uSidebar.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

class TAccountRow : public TSpeedButton
{
    Q_OBJECT
public:
    explicit TAccountRow(QWidget *Parent);
    ~TAccountRow() override;

    // Row skin of the dark palette, loaded once when all three files exist.
    std::unique_ptr<QImage> LeftImage;
    std::unique_ptr<QImage> MiddleImage;
    std::unique_ptr<QImage> RightImage;
    std::unique_ptr<QImage> Icon;
    bool CheckMode = false;
    bool Checked = false;
    std::string Subtitle; // shown in check mode
    QColor SwatchColor;   // shown in check mode
    // A left press on the grip (outside check mode) starts a drag of the row.
    std::function<void()> OnStartDrag;

    // The icon := LoadIconImageOrReport(FileName, 32), replacing the previous one.
    void LoadIcon(const std::string &FileName);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;

private:
    bool SkinTried = false;
    void LoadSkin();
};
