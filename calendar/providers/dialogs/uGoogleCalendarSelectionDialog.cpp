/*
 * Shows a modal check list of calendar names and lets the caller ask afterwards which rows are
 * checked. The constructor builds everything: the introduction, the list that takes the spare
 * height, and a button strip of fixed height. Rows are addressed by position alone, so index i in
 * IsSelected means the i-th name passed in. The check states live in the list widget itself, so
 * they can be read after exec has returned for as long as the dialog exists.
 */
#include "uGoogleCalendarSelectionDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace
{

// The panels have no layout of their own, so Rect places the button in Panel's coordinates.
// Auto-default is off so that Enter on a focused "Select all" or "Cancel" still goes to the
// default button, Continue.
QPushButton *AddButton(QWidget *Panel, const QString &Caption, const char *Name, const QRect &Rect)
{
    auto *Button = new QPushButton(Caption, Panel);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setGeometry(Rect);
    Button->setAutoDefault(false);
    return Button;
}

} // namespace

// The dialog is created but not shown. The caller runs it and may delete it; if Owner is given, it
// deletes the dialog at the latest with itself.
TGoogleCalendarSelectionDialog *
TGoogleCalendarSelectionDialog::CreateForCalendars(QWidget *Owner, const std::vector<std::string> &Names,
                                                   const std::vector<bool> &Checked)
{
    return new TGoogleCalendarSelectionDialog(Owner, Names, Checked);
}

TGoogleCalendarSelectionDialog::TGoogleCalendarSelectionDialog(QWidget *Owner,
                                                               const std::vector<std::string> &Names,
                                                               const std::vector<bool> &Checked)
    : QDialog(Owner)
{
    setWindowTitle(QStringLiteral("Choose Google calendars"));
    QFont DialogFont = font();
    DialogFont.setFamily(QStringLiteral("Lato"));
    setFont(DialogFont);
    setModal(true);
    setMinimumSize(460, 280);
    resize(520, 440);

    auto *Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    auto *Intro = new QLabel(
        QStringLiteral("Choose which calendars to show in ZarvoCalendar. You can change this later."), this);
    Intro->setTextFormat(Qt::PlainText);
    Intro->setWordWrap(true);
    Intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Intro->setFixedHeight(58);
    auto *IntroRow = new QHBoxLayout;
    IntroRow->setContentsMargins(14, 14, 14, 14);
    IntroRow->addWidget(Intro);
    Layout->addLayout(IntroRow);

    FCheckList = new QListWidget(this);
    FCheckList->setObjectName(QStringLiteral("CheckList"));
    FCheckList->setUniformItemSizes(true);
    // Rows are appended in the order of Names, which keeps row and name index equal. With three
    // names and Checked = {false}, row 0 starts unchecked, while rows 1 and 2 lie past the end of
    // Checked and start checked. The size test must come first, because Checked[I] is not valid
    // there.
    for (std::size_t I = 0; I < Names.size(); ++I) {
        auto *Item = new QListWidgetItem(QString::fromStdString(Names[I]), FCheckList);
        Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        Item->setSizeHint(QSize(0, 24));
        Item->setCheckState(I >= Checked.size() || Checked[I] ? Qt::Checked : Qt::Unchecked);
    }
    auto *ListRow = new QHBoxLayout;
    ListRow->setContentsMargins(14, 0, 14, 4);
    ListRow->addWidget(FCheckList);
    Layout->addLayout(ListRow, 1);

    auto *Bottom = new QWidget(this);
    Bottom->setFixedHeight(58);
    auto *BottomRow = new QHBoxLayout(Bottom);
    BottomRow->setContentsMargins(0, 0, 0, 0);
    BottomRow->setSpacing(0);
    auto *Left = new QWidget(Bottom);
    // 214 is the 14 margin, two buttons of 90 with a gap of 6, and 14 again. The right panel's 206
    // is 90 + 6 + 96 + 14. Together they take 420 of the minimum width of 460, so the panels never
    // overlap; a wider caption or button needs these sums done again.
    Left->setFixedWidth(214);
    connect(AddButton(Left, QStringLiteral("Select all"), "SelectAllButton", QRect(14, 12, 90, 32)),
            &QPushButton::clicked, this, [this] { SelectAllClick(); });
    connect(AddButton(Left, QStringLiteral("Clear all"), "ClearAllButton", QRect(110, 12, 90, 32)),
            &QPushButton::clicked, this, [this] { SelectNoneClick(); });
    auto *Right = new QWidget(Bottom);
    Right->setFixedWidth(206);
    connect(AddButton(Right, QStringLiteral("Cancel"), "CancelButton", QRect(0, 12, 90, 32)),
            &QPushButton::clicked, this, &QDialog::reject);
    QPushButton *Continue =
        AddButton(Right, QStringLiteral("Continue"), "ContinueButton", QRect(96, 12, 96, 32));
    Continue->setDefault(true);
    connect(Continue, &QPushButton::clicked, this, &QDialog::accept);
    BottomRow->addWidget(Left);
    BottomRow->addStretch(1);
    BottomRow->addWidget(Right);
    Layout->addWidget(Bottom);

    // Centres on the owner's screen, or on the primary one without an owner; with no screen the
    // position is left alone. On a 1920 x 1080 area at the origin, the 520 x 440 dialog moves to
    // (959 - 259, 539 - 219) = (700, 320).
    if (const QScreen *Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

int TGoogleCalendarSelectionDialog::Count() const
{
    return FCheckList->count();
}

bool TGoogleCalendarSelectionDialog::IsSelected(int Index) const
{
    // An index outside the list gives a null item and so false, which a caller cannot tell from an
    // unchecked row; Count gives the valid range.
    const QListWidgetItem *Item =
        Index >= 0 && Index < FCheckList->count() ? FCheckList->item(Index) : nullptr;
    return Item && Item->checkState() == Qt::Checked;
}

void TGoogleCalendarSelectionDialog::CheckAll(bool Checked)
{
    for (int I = 0; I < FCheckList->count(); ++I)
        FCheckList->item(I)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void TGoogleCalendarSelectionDialog::SelectAllClick()
{
    CheckAll(true);
}

void TGoogleCalendarSelectionDialog::SelectNoneClick()
{
    CheckAll(false);
}
