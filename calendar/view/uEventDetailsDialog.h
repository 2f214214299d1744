#pragma once

// The details of a connected calendar's event: a scrollable read-only page (time, participants,
// place, meeting, calendar, status, reminders, attachments, the description as safe rich text
// and its links) under a button bar for answering an invitation, editing, deleting and closing.
// The form only reports the chosen action; the calendar view carries it out after the form has
// closed.
//
// Everything from the event is shown as plain text, except the description, which is shown as
// the sanitized HTML of uCalendarRichText. Only addresses that pass CalendarSafeLink are shown as
// links, and they open only through the system browser.

#include "uCalendarRecords.h"
#include "uCalendarRichText.h"

#include <QColor>
#include <QDialog>
#include <QLabel>

#include <string>

class QScrollArea;
class QTextBrowser;
class QUrl;

// Action codes: the modal results of the details form and of the recurring-scope question.
enum TEventAction : int {
    eaClose = 2,
    eaEdit = 6,   // also "This occurrence" in the scope question
    eaDelete = 7, // also "Entire series"
    eaYes = 201,
    eaMaybe = 202,
    eaNo = 203,
};

// A label that knows its height when its text wraps to a width: at least its font size + 5.
class TMeasuredLabel : public QLabel
{
public:
    using QLabel::QLabel;
    int WrappedHeight(int Width) const;
};

// The participation status as a word (any letter case): "ACCEPTED" "Yes", "TENTATIVE" "Maybe",
// "DECLINED" "No", "NEEDS-ACTION"/"NEEDSACTION" "Pending"; anything else unchanged.
std::string ResponseLabel(const std::string &Status);

// The description panel's height for the description's plain text: (bytes div 55 + 1 + line
// feeds) lines of 19 pixels and 14 more, within 62 to 300.
int DescriptionPanelHeight(const std::string &Plain);

// Opens Url with the system browser when it is a safe link (nothing otherwise); a failure is
// shown as "Unable to open the link: " and its message.
void OpenCalendarLink(QWidget *Parent, const std::string &Url);

class TEventDetailsForm : public QDialog
{
public:
    // Builds the whole page for Event of the calendar named CalendarName in the dark or light
    // palette.
    TEventDetailsForm(QWidget *Owner, const TZarvoEvent &Event, const std::string &CalendarName, bool Dark);

    QScrollArea *ContentBox = nullptr;
    QWidget *Content = nullptr;               // the page inside ContentBox
    QTextBrowser *DescriptionPanel = nullptr; // null without a description
    QColor TextColor;
    QColor BackgroundColor;
    int NextTop = 20;

private:
    void AddText(const std::string &Text, int Size, bool Bold, const QColor &Color, int Left);
    void Section(const std::string &Title, const std::string &Value);
    void AddLink(const std::string &Url);
    void AddParticipants(const std::string &Json);
    void AddAttachments(const std::string &Json);
    void AddDescription(const std::string &Html, const std::string &Text);
    void AddLinks(const TZarvoEvent &Event);
    // A label of the page; with LinkUrl, one that opens that address when clicked.
    TMeasuredLabel *NewPageLabel(const std::string &Text, int Size, bool Bold, const QColor &Color,
                                 const std::string &LinkUrl = std::string());
    void DescriptionLinkClicked(const QUrl &Url);
};

// Creates the form, shows it modally and returns its action code (eaClose when closed otherwise).
int ShowRemoteEventDialog(QWidget *Owner, const TZarvoEvent &Event, const std::string &CalendarName,
                          bool Dark);

// The "When" section's text of Event.
std::string EventDetailsWhenText(const TZarvoEvent &Event);
