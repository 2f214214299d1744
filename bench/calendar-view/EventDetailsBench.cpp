// Opening the details of an invitation with a 100 KB HTML description: the form built (the
// description sanitized, its text form and links collected, every label measured), shown and
// painted once, as a user sees it open. A frame is 16.7 ms.
//
// Baseline, in the same run: the bare work without any of ours, a QTextBrowser of the panel's size
// given the same sanitized page, shown and painted once, after libxml2 alone parsed the raw
// description. The ratio is ours divided by the baseline.
#include "uCalendarRichText.h"
#include "uCalendarViewFixture.h"
#include "uEventDetailsDialog.h"
#include "uQtTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QTextBrowser>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

// Median milliseconds of Runs calls after two warm-up calls.
template <class F> double MedianMs(int Runs, F &&Work)
{
    Work();
    Work();
    std::vector<double> Times;
    for (int I = 0; I < Runs; ++I) {
        QElapsedTimer Clock;
        Clock.start();
        Work();
        Times.push_back(Clock.nsecsElapsed() / 1e6);
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}

void Paint(QWidget &Widget)
{
    QImage Image(Widget.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter Painter(&Image);
    Widget.render(&Painter);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication App(argc, argv);
    RegisterAssetFonts();

    for (const std::size_t Bytes : {std::size_t(10 * 1024), std::size_t(100 * 1024)}) {
        const TZarvoEvent Event = FixtureInvitation(Bytes);
        const double Ours = MedianMs(21, [&] {
            TEventDetailsForm Form(nullptr, Event, "Work", false);
            Form.show();
            Paint(Form);
        });
        const QString Page =
            QString::fromStdString(CalendarDescriptionPage(Event.HtmlDescription, Event.Description));
        const double Bare = MedianMs(21, [&] {
            const std::string &Html = Event.HtmlDescription;
            xmlFreeDoc(htmlReadMemory(Html.data(), static_cast<int>(Html.size()), nullptr, "UTF-8",
                                      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                          HTML_PARSE_NONET));
            QTextBrowser Browser;
            Browser.resize(418, 300);
            Browser.setHtml(Page);
            Browser.show();
            Paint(Browser);
        });
        std::printf("details of an invitation, %6zu bytes of HTML: %7.2f ms to build, show and paint "
                    "(a frame is 16.7 ms); bare libxml2 + QTextBrowser %7.2f ms; ratio %.2f\n",
                    Event.HtmlDescription.size(), Ours, Bare, Ours / Bare);
    }
    return 0;
}
