#include "uSidebar.h"

#include "uAlignLayout.h"
#include "uContainer.h"
#include "uIconImages.h"
#include "uLog.h"
#include "uMainForm.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>
#include <filesystem>

bool AppDarkMode = false;

namespace
{
QColor Rgb(int Red, int Green, int Blue)
{
    return QColor(Red, Green, Blue);
}

QFont LatoFont(int PixelSize, bool Bold)
{
    QFont Font(QStringLiteral("Lato"));
    Font.setPixelSize(PixelSize);
    Font.setBold(Bold);
    return Font;
}

// A rounded rectangle from (Left, Top) to (Right, Bottom), exclusive, with the corner size given
// as a diameter.
void RoundRect(QPainter &Canvas, int Left, int Top, int Right, int Bottom, int Corner, const QColor &Fill,
               const QColor &Pen)
{
    Canvas.setPen(Pen);
    Canvas.setBrush(Fill);
    Canvas.drawRoundedRect(QRectF(Left + 0.5, Top + 0.5, Right - Left - 1, Bottom - Top - 1), Corner / 2.0,
                           Corner / 2.0);
}

void SetBackground(QWidget *Control, const QColor &Color)
{
    QPalette Palette = Control->palette();
    Palette.setColor(QPalette::Window, Color);
    Control->setPalette(Palette);
    Control->setAutoFillBackground(true);
}

bool FileExists(const std::string &Path)
{
    std::error_code Error;
    return std::filesystem::is_regular_file(Path, Error);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Speed buttons

TSpeedButton::TSpeedButton(QWidget *Parent) : QAbstractButton(Parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            OnClick();
    });
}

void TSpeedButton::SetDown(bool Value)
{
    setChecked(Value);
    if (!Value || GroupIndex == 0 || !parentWidget())
        return;
    for (auto *Other : parentWidget()->findChildren<TSpeedButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (Other != this && Other->GroupIndex == GroupIndex)
            Other->setChecked(false);
}

void TSpeedButton::nextCheckState()
{
    // Outside a group a speed button never stays down; inside one it goes down and releases the
    // others, and goes up again only where the group allows all buttons up.
    if (GroupIndex == 0)
        setChecked(false);
    else if (!isChecked())
        SetDown(true);
    else if (AllowAllUp)
        setChecked(false);
}

void TSpeedButton::SetHint(const std::string &Text)
{
    setProperty("QuilloraHint", QString::fromStdString(Text));
    // Names come from outside: always shown as plain text.
    setToolTip(Text.empty() ? QString()
                            : QStringLiteral("<qt>") + QString::fromStdString(Text).toHtmlEscaped() +
                                  QStringLiteral("</qt>"));
    setAccessibleName(QString::fromStdString(Text));
}

std::string TSpeedButton::Hint() const
{
    return property("QuilloraHint").toString().toStdString();
}

void TSpeedButton::contextMenuEvent(QContextMenuEvent *Event)
{
    if (!PopupMenu) {
        QAbstractButton::contextMenuEvent(Event);
        return;
    }
    if (BeforePopup)
        BeforePopup();
    PopupMenu->popup(Event->globalPos());
}

QSize TSpeedButton::sizeHint() const
{
    return size();
}

// ---------------------------------------------------------------------------------------------
// Sidebar buttons

TSidebarButton::TSidebarButton(QWidget *Parent) : TSpeedButton(Parent)
{
    Flat = true;
}

void TSidebarButton::Repaint()
{
    ++RepaintRequests;
    update();
}

void TSidebarButton::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    const int W = width();
    const int H = height();
    Canvas.fillRect(rect(), AppDarkMode ? Rgb(8, 19, 34) : Rgb(242, 239, 231));
    if (Down())
        Canvas.fillRect(QRect(0, 13, 3, std::max(H - 26, 0)), Rgb(112, 175, 255));
    Canvas.setRenderHint(QPainter::Antialiasing);
    if (IconImage.isNull() && Glyph.isNull()) {
        RoundRect(Canvas, (W - 48) / 2, 5, (W + 48) / 2, 53, 14, Rgb(45, 103, 169), Rgb(45, 103, 169));
        Canvas.setFont(LatoFont(13, true));
        Canvas.setPen(Qt::white);
        Canvas.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const int Size = std::clamp(W - 8, 32, 50);
    const QRect Target((W - Size) / 2, (H - Size) / 2, Size, Size);
    if (!IconImage.isNull())
        Canvas.drawImage(Target, IconImage);
    else
        Canvas.drawPixmap((W - Glyph.width()) / 2, (H - Glyph.height()) / 2, Glyph);
}

// ---------------------------------------------------------------------------------------------
// Service cards

TServiceCard::TServiceCard(QWidget *Parent) : TSpeedButton(Parent)
{
    Flat = true;
    setCursor(Qt::PointingHandCursor);
}

void TServiceCard::paintEvent(QPaintEvent *)
{
    QPainter Canvas(this);
    Canvas.setRenderHint(QPainter::Antialiasing);
    const int W = width();
    const int H = height();
    const QColor TileColor = AppDarkMode ? Rgb(46, 100, 166) : Rgb(46, 100, 166);
    if (AppDarkMode) {
        Canvas.fillRect(rect(), Rgb(12, 25, 42));
        if (CardImage.isNull()) {
            const std::string CardFile = TContainerForm::ServiceAssetPath("service-card.png");
            if (FileExists(CardFile))
                CardImage.load(QString::fromStdString(CardFile));
        }
        if (!CardImage.isNull())
            Canvas.drawImage(rect(), CardImage);
    } else {
        Canvas.fillRect(rect(), Rgb(242, 239, 231));
        RoundRect(Canvas, 0, 0, W - 1, H - 1, 14, Rgb(255, 254, 251), Rgb(205, 202, 194));
    }
    if (Glyph.isNull()) {
        RoundRect(Canvas, (W - 48) / 2, 8, (W + 48) / 2, 56, 14, TileColor, TileColor);
        Canvas.setFont(LatoFont(18, true));
        Canvas.setPen(Qt::white);
        const QString First = text().left(1);
        Canvas.drawText(QRect(0, 14, W, Canvas.fontMetrics().height()), Qt::AlignHCenter | Qt::AlignTop,
                        First);
    } else
        Canvas.drawPixmap((W - Glyph.width()) / 2, 8, Glyph);

    Canvas.setFont(LatoFont(10, false));
    const QFontMetrics Metrics = Canvas.fontMetrics();
    const int TextWidth = Metrics.horizontalAdvance(text());
    const QRect TextRect((W - TextWidth) / 2, 67, TextWidth, Metrics.height());
    if (AppDarkMode) {
        Canvas.fillRect(TextRect, Rgb(25, 39, 58));
        Canvas.setPen(isEnabled() ? QColor(Qt::white) : Rgb(157, 171, 190));
    } else
        Canvas.setPen(isEnabled() ? Rgb(30, 43, 59) : Rgb(140, 140, 140));
    Canvas.drawText(TextRect, Qt::AlignLeft | Qt::AlignTop, text());
}

// ---------------------------------------------------------------------------------------------
// The window's sidebar

void TContainerForm::BuildSidebarButtons()
{
    SidebarBottomPanel = new QWidget(SidebarPanel);
    SidebarBottomPanel->resize(SidebarPanel->width(), 116);
    SetBackground(SidebarBottomPanel, Rgb(8, 19, 34));
    SetAlign(SidebarBottomPanel, alBottom);

    auto MakeButton = [this](QWidget *Parent, const QRect &Bounds, const std::string &Hint) {
        auto *Button = new TSidebarButton(Parent);
        Button->setGeometry(Bounds);
        Button->SetHint(Hint);
        return Button;
    };
    SettingsButton = MakeButton(SidebarBottomPanel, QRect(4, 58, 58, 58), "Settings");
    SettingsButton->GroupIndex = 1;
    SettingsButton->AllowAllUp = true;
    SettingsButton->OnClick = [this] { Guarded([this] { ShowSettings(SettingsButton); }); };
    if (FileExists(ServiceAssetPath("settings.png")))
        SetButtonIcon(SettingsButton, ServiceAssetPath("settings.png"));
    else
        SettingsButton->setText(QStringLiteral("Settings"));

    AddButton = MakeButton(SidebarBottomPanel, QRect(4, 0, 58, 58), "Add service");
    AddButton->setText(QStringLiteral("+"));
    AddButton->OnClick = [this] { Guarded([this] { ShowSettings(AddButton); }); };
    SetButtonIcon(AddButton, ServiceAssetPath("add.png"));

    MuteButton = MakeButton(SidebarBottomPanel, QRect(4, 0, 58, 58),
                            GlobalMute ? "Unmute all notifications" : "Mute all notifications");
    MuteButton->OnClick = [this] { Guarded([this] { ToggleGlobalMute(); }); };
    SetButtonIcon(MuteButton, ServiceAssetPath(GlobalMute ? "notifications-muted.png" : "notifications.png"));

    HibernatedButton = MakeButton(SidebarBottomPanel, QRect(4, 0, 58, 58), "Hibernated services");
    HibernatedButton->OnClick = [this] { Guarded([this] { ShowParkedServices(); }); };
    SetButtonIcon(HibernatedButton, ServiceAssetPath("hibernate.png"));

    ParkedMenu = new QMenu(this);

    CalendarButton = MakeButton(SidebarContent, QRect(4, 4, 58, 58), "Zarvo Calendar");
    CalendarButton->GroupIndex = 1;
    CalendarButton->AllowAllUp = true;
    CalendarButton->OnClick = [this] { Guarded([this] { SelectZarvoCalendar(); }); };
    auto *CalendarMenu = new QMenu(this);
    connect(CalendarMenu->addAction(QStringLiteral("New Event")), &QAction::triggered, this,
            [this] { Guarded([this] { NewZarvoCalendarEvent(); }); });
    CalendarButton->PopupMenu = CalendarMenu;
    SetButtonIcon(CalendarButton, ServiceAssetPath("zarvo-calendar.png"));
}

void TContainerForm::PositionServices()
{
    const int a = SidebarWidth - 15;
    const int Step = SidebarWidth - 11;
    const bool Vertical = BarPosition <= 1;
    const int Cross = Vertical ? (SidebarPanel->width() - a) / 2 - SidebarScrollBox->x()
                               : (SidebarPanel->height() - a) / 2 - SidebarScrollBox->y();
    int d = 0;
    auto Place = [&](QWidget *Button) {
        if (Vertical)
            Button->setGeometry(Cross, 4 + d * Step, a, a);
        else
            Button->setGeometry(4 + d * Step, Cross, a, a);
    };
    for (const std::int32_t i : Order) {
        if (i < 0 || i >= static_cast<int>(SidebarButtons.size()) || !SidebarButtons[i])
            continue;
        SidebarButtons[i]->setVisible(!HibernatedFlags[i]);
        if (HibernatedFlags[i])
            continue;
        Place(SidebarButtons[i]);
        ++d;
    }
    if (CalendarButton)
        Place(CalendarButton);
    // The scroll range covers every placed button.
    const int Extent = 4 + (d + 1) * Step;
    if (Vertical)
        SidebarContent->resize(std::max(SidebarScrollBox->viewport()->width(), Cross + a), Extent);
    else
        SidebarContent->resize(Extent, std::max(SidebarScrollBox->viewport()->height(), Cross + a));
    UpdateMacServicesMenu();
}

void TContainerForm::ResizeSidebar()
{
    const int a = SidebarWidth - 15;
    if (BarPosition <= 1) {
        SetDockedSize(SidebarPanel, SidebarWidth, SidebarPanel->height());
        SetDockedSize(SidebarBottomPanel, SidebarBottomPanel->width(), 4 * a);
        SetAlign(SidebarBottomPanel, alBottom);
        SidebarPanel->layout()->activate();
        const int c = (SidebarPanel->width() - a) / 2 - SidebarBottomPanel->x();
        HibernatedButton->setGeometry(c, 0, a, a);
        MuteButton->setGeometry(c, a, a, a);
        AddButton->setGeometry(c, 2 * a, a, a);
        SettingsButton->setGeometry(c, 3 * a, a, a);
    } else {
        SetDockedSize(SidebarPanel, SidebarPanel->width(), SidebarWidth);
        SetDockedSize(SidebarBottomPanel, 4 * a, SidebarBottomPanel->height());
        SetAlign(SidebarBottomPanel, alRight);
        SidebarPanel->layout()->activate();
        const int c = (SidebarPanel->height() - a) / 2 - SidebarBottomPanel->y();
        HibernatedButton->setGeometry(0, c, a, a);
        MuteButton->setGeometry(a, c, a, a);
        AddButton->setGeometry(2 * a, c, a, a);
        SettingsButton->setGeometry(3 * a, c, a, a);
    }
    PositionServices();
}

void TContainerForm::ApplyBarPosition()
{
    static const TAlign SidebarAligns[] = {alLeft, alRight, alTop, alBottom};
    static const TAlign GripAligns[] = {alRight, alLeft, alBottom, alTop};
    const int Position = std::clamp(BarPosition, 0, 3);
    SetAlign(SidebarPanel, SidebarAligns[Position]);
    SetAlign(ResizeGrip, GripAligns[Position]);
    const bool Vertical = Position <= 1;
    if (Vertical) {
        SetDockedSize(ResizeGrip, 7, ResizeGrip->height());
        ResizeGrip->setCursor(Qt::SplitHCursor);
    } else {
        SetDockedSize(ResizeGrip, ResizeGrip->width(), 7);
        ResizeGrip->setCursor(Qt::SplitVCursor);
    }
    SidebarScrollBox->setHorizontalScrollBarPolicy(Vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    SidebarScrollBox->setVerticalScrollBarPolicy(Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (QWidget *Central = centralWidget())
        Central->layout()->activate();
    ResizeSidebar();
}

void TContainerForm::ApplySidebarTheme()
{
    AppDarkMode = DarkMode;
    const QColor Color = DarkMode ? Rgb(8, 19, 34) : Rgb(242, 239, 231);
    for (QWidget *Control :
         {SidebarPanel, ResizeGrip, SidebarBottomPanel, static_cast<QWidget *>(SidebarScrollBox),
          SidebarContent, WorkspacePanel, SidePanelSpacer})
        if (Control)
            SetBackground(Control, Color);
    if (SidebarScrollBox)
        SetBackground(SidebarScrollBox->viewport(), Color);
    if (WorkspaceToolbar) {
        WorkspaceToolbar->Color = Color;
        WorkspaceToolbar->update();
    }
    for (QWidget *Control : {WorkspacePanel, TasksButton, DownloadsButton, AgendaButton, PositionChoice})
        if (Control)
            Control->update();
    ApplySettingsColors();
    for (QWidget *Box : {SidebarContent, SidebarBottomPanel})
        if (Box)
            for (QWidget *Control : Box->findChildren<QWidget *>())
                Control->update();
    SidebarPanel->update();
}

void TContainerForm::ApplySettingsColors()
{
    if (!SettingsSheet)
        return;
    // Seam: the native light or dark appearance of the settings sheet comes with the
    // application-menu and appearance work.
    const QColor Background = DarkMode ? Rgb(12, 25, 42) : Rgb(242, 239, 231);
    const QColor Navigation = DarkMode ? Rgb(10, 20, 35) : Rgb(235, 232, 224);
    const QColor Text = DarkMode ? QColor(Qt::white) : Rgb(30, 43, 59);
    const QColor Link = DarkMode ? Rgb(160, 205, 255) : Rgb(36, 91, 166);
    const QColor Field = DarkMode ? Rgb(25, 38, 55) : Rgb(255, 254, 251);
    auto SetText = [](QWidget *Control, const QColor &Color) {
        QPalette Palette = Control->palette();
        Palette.setColor(QPalette::WindowText, Color);
        Palette.setColor(QPalette::Text, Color);
        Palette.setColor(QPalette::ButtonText, Color);
        Control->setPalette(Palette);
    };
    std::function<void(QWidget *, bool)> Apply = [&](QWidget *Parent, bool InNavigation) {
        for (QWidget *Control : Parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            bool ChildInNavigation = InNavigation;
            if (auto *Scroll = qobject_cast<QScrollArea *>(Control)) {
                SetBackground(Scroll, Background);
                SetBackground(Scroll->viewport(), Background);
                if (QWidget *Content = Scroll->widget())
                    SetBackground(Content, Background);
            } else if (auto *Label = qobject_cast<QLabel *>(Control))
                SetText(Label,
                        InNavigation && Label->objectName() != QLatin1String("SettingsTitle") ? Link : Text);
            else if (auto *Check = qobject_cast<QCheckBox *>(Control))
                SetText(Check, Text);
            else if (qobject_cast<TSpeedButton *>(Control) == nullptr &&
                     Control->metaObject() == &QWidget::staticMetaObject) {
                // A plain panel.
                if (Control->objectName() == QLatin1String("SettingsNavigation")) {
                    SetBackground(Control, Navigation);
                    ChildInNavigation = true;
                } else if (Control->parentWidget() && AccountSettingsBox &&
                           Control->parentWidget() == AccountSettingsBox->widget())
                    SetBackground(Control, Field);
                else if (!Control->property("QuilloraScrollContent").toBool())
                    SetBackground(Control, Background);
            }
            Control->update();
            Apply(Control, ChildInNavigation);
        }
    };
    SetBackground(SettingsSheet, Background);
    Apply(SettingsSheet, false);
}

void TContainerForm::ShowSettings(QObject *Sender)
{
    for (TSidebarButton *Button : SidebarButtons)
        if (Button)
            Button->SetDown(false);
    if (CalendarButton)
        CalendarButton->SetDown(false);
    PageControl->setCurrentWidget(SettingsSheet);
    SettingsButton->SetDown(true);
    if (Sender == AddButton) {
        for (QWidget *Section : {AppearancePanel, AccountsPanel, AccountSettingsPanel, CalendarSettingsPanel})
            Section->hide();
        AddServicePanel->show();
    } else if (CalendarSettingsPanel->isVisibleTo(SettingsSheet) && CalendarEnabled)
        RebuildCalendarSettings();
}

void TContainerForm::SetButtonIcon(TSidebarButton *Button, const std::string &FileName)
{
    const std::string Resolved = ResolveIconFile(FileName);
    if (!FileExists(Resolved))
        return;
    Button->IconFile = FileName;
    Button->IconSize = 0;
    const QImage Image = LoadIconImage(FileName, 50);
    if (!Image.isNull())
        Button->Glyph = QPixmap::fromImage(Image);
}
