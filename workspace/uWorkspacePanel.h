#pragma once

// The side panel that slides in from the right edge of the workspace: the agenda of the next
// seven days, the read-only Zoho task list, or the download history. It fills itself from data
// the main window hands it; the window owns the open state, the width and the slide.
//
// Every list is rebuilt from scratch (the old rows go with deleteLater, since a row may be
// rebuilt from its own click); outside text is shown as plain text.

#include "uCalendarRecords.h"
#include "uDownloadHistory.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class TCalendarScrollBox;

enum TWorkspacePanelMode {
    wpmAgenda,
    wpmDownloads,
    wpmTasks,
};

// Opens a file or folder with the desktop's default application through the system opener
// (OpenSystemBrowser); false when the opener could not be started.
bool OpenLocalPath(const std::string &Path);

// The tasks list shows at most this many rows.
inline constexpr std::size_t MaxPanelTasks = 500;

class TWorkspacePanel : public QWidget
{
public:
    explicit TWorkspacePanel(QWidget *Owner);

    TWorkspacePanelMode Mode = wpmAgenda;
    QLabel *TitleLabel = nullptr;
    QLabel *SubtitleLabel = nullptr;
    TCalendarScrollBox *ListBox = nullptr;
    QWidget *Footer = nullptr;
    QPushButton *FolderButton = nullptr;
    QPushButton *ClearButton = nullptr;
    TDownloadEntries Downloads;
    TZarvoEvents AgendaEvents;
    QColor TextColor;
    QColor MutedColor;

    std::function<void(const TZarvoEvent &Event)> OnAgendaEventClick;
    std::function<void()> OnClearDownloads;
    std::function<void()> OnOpenDownloadsFolder;

    // ---- Test seams ----
    // The local time the agenda compares with (LocalNow).
    std::function<TDateTime()> Now;
    // Opens a file with the desktop's default application; false when that failed.
    std::function<bool(const std::string &Path)> OpenFile;
    // Shows a message to the user.
    std::function<void(const std::string &Text)> ShowMessage;

    void ApplyTheme(bool Dark);
    void ShowAgenda(const TZarvoEvents &Events, const TZarvoCalendarInfos &Calendars, bool Available,
                    bool Dark);
    void ShowTasks(const TTaskItems &Tasks, bool Available, bool Dark, bool Loading,
                   const std::string &Message);
    void ShowDownloads(const TDownloadEntries &Entries, bool Dark);
    int GetScrollPosition() const;
    void SetScrollPosition(int Value);

    // The colour of an event's bar: "#rrggbb", else (70, 128, 222) for what does not read.
    static QColor ParseHexColor(const std::string &Text);

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    QWidget *ListContent() const;
    void PlaceList();
    void ResetContent(const QString &Title, const QString &Subtitle);
    void EmptyMessage(const QString &Text);
    QLabel *CreatePanelLabel(QWidget *Parent, const QString &Text, int Left, int Top, int Width, int Height,
                             int FontSize, const QColor &Color, bool Bold);
    void OpenAgendaEvent(int Tag);
    void OpenItem(int Tag);
};
