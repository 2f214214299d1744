/*
 * Paints a centred title and body text directly onto the widget, with a real child button below
 * them. SetDarkMode stores the flag that paintEvent reads for its colours and passes matching
 * colours to the button. Text and button are both placed from the widget's centre, in separate
 * handlers.
 */
#include "uZarvoWelcomePanel.h"

#include "uAppTheme.h"
#include "uZarvoCalendarViewWidgets.h"

#include <QPainter>

#include <algorithm>

namespace
{
const QColor DarkBackground(12, 25, 42);
const QColor LightBackground(248, 249, 252);
const QColor LightTitle(25, 39, 56);
const QColor DarkBody(177, 193, 213);
const QColor LightBody(90, 108, 130);

} // namespace

TZarvoWelcomePanel::TZarvoWelcomePanel(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("ZarvoWelcome"));
    // Qt skips erasing the background, so paintEvent must fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    AddButton = new TMacCalendarSidebarButton(this);
    AddButton->Primary = true;
    AddButton->setObjectName(QStringLiteral("AddFirstCalendar"));
    AddButton->SetCaption(QStringLiteral("Add your first calendar"));
    AddButton->setAccessibleName(QStringLiteral("Add your first calendar"));
    AddButton->Tag = 3;
    AddButton->setFont(LatoFont(13, true));
    AddButton->resize(220, 36);
    // Needs AddButton to exist already, since it themes the button at once.
    SetDarkMode(false);
}

void TZarvoWelcomePanel::SetDarkMode(bool Dark)
{
    DarkMode = Dark;
    if (Dark)
        AddButton->SetTheme(DarkBackground, Qt::white, true);
    else
        AddButton->SetTheme(LightBackground, LightTitle, false);
    update();
}

void TZarvoWelcomePanel::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    // These offsets pair with paintEvent: the body text ends at height() / 2 + 35, leaving 35
    // pixels above the button.
    AddButton->setGeometry((width() - 220) / 2, height() / 2 + 70, 220, 36);
}

void TZarvoWelcomePanel::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    Canvas.fillRect(rect(), DarkMode ? DarkBackground : LightBackground);
    // Keeps 20-pixel side margins until the 570 cap: width 400 gives 360, width 800 gives 570 with
    // Left at 115.
    const int W = std::min(width() - 40, 570);
    const int Top = height() / 2 - 95;
    const int Left = (width() - W) / 2;
    const int Right = (width() + W) / 2;
    const int Flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    Canvas.setFont(LatoFont(21, true));
    Canvas.setPen(DarkMode ? QColor(Qt::white) : LightTitle);
    Canvas.drawText(QRect(Left, Top, Right - Left, 42), Flags, QStringLiteral("Add your first calendar"));
    Canvas.setFont(LatoFont(11, false));
    Canvas.setPen(DarkMode ? DarkBody : LightBody);
    Canvas.drawText(QRect(Left, Top + 52, Right - Left, 78), Flags,
                    QStringLiteral("Connect your calendars to see your events together in one place. Choose "
                                   "colors for each calendar, browse your schedule, and create events."));
}
