#pragma once

// The Agenda, Downloads and Tasks toggles at the right end of the workspace toolbar. The tag
// (1 agenda, 2 downloads, 3 tasks) picks the glyph, drawn with lines in an 18 x 18 box; a pressed
// toggle sits on a rounded plate. Both palettes follow AppDarkMode.

#include <QWidget>

#include <functional>

class TWorkspaceActionButton : public QWidget
{
public:
    TWorkspaceActionButton(QWidget *Parent, int Tag, const QString &Name);

    int Tag() const { return FTag; }
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    std::function<void()> Click;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    int FTag;
    bool FDown = false;
    bool FPressed = false;
};
