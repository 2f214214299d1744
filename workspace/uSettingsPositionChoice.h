#pragma once

// The service bar position picker of the Appearance section: a title, a caption and four round
// choices (Left, Right, Top, Bottom), painted in the palette AppDarkMode selects. A click on a
// choice or an arrow key selects it and fires Click.

#include <QWidget>

#include <functional>

class TSettingsPositionChoice : public QWidget
{
public:
    explicit TSettingsPositionChoice(QWidget *Parent);

    int ItemIndex() const { return FItemIndex; }
    // Values outside 0..3 are ignored; a change repaints.
    void SetItemIndex(int Value);
    std::function<void()> Click;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    int FItemIndex = 0;
};
