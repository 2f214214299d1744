#pragma once

// The check list in which the user picks the calendars of a Google or Microsoft account to show
// ("Continue", the default button) or gives up the whole account ("Cancel", also Escape).

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

class TGoogleCalendarSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    // Entry i shows Names[i], checked when Checked[i] is true or Checked has no element i.
    static TGoogleCalendarSelectionDialog *CreateForCalendars(QWidget *Owner,
                                                              const std::vector<std::string> &Names,
                                                              const std::vector<bool> &Checked);
    TGoogleCalendarSelectionDialog(QWidget *Owner, const std::vector<std::string> &Names,
                                   const std::vector<bool> &Checked);

    // True only for an index inside the list whose entry is checked.
    bool IsSelected(int Index) const;
    int Count() const;
    void SelectAllClick();
    void SelectNoneClick();

private:
    void CheckAll(bool Checked);

    QListWidget *FCheckList = nullptr;
};
