#pragma once

// The calendar page's content while no remote calendar is connected: a title, a short text and
// one button that leads to the calendar section of the settings.

#include <QWidget>

class TMacCalendarSidebarButton;

class TZarvoWelcomePanel : public QWidget
{
    Q_OBJECT
public:
    explicit TZarvoWelcomePanel(QWidget *Parent = nullptr);

    bool DarkMode = false;
    // "AddFirstCalendar", captioned "Add your first calendar", tag 3 (the calendar section);
    // its OnClick is the host's.
    TMacCalendarSidebarButton *AddButton = nullptr;

    void SetDarkMode(bool Dark);

protected:
    void resizeEvent(QResizeEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
};
