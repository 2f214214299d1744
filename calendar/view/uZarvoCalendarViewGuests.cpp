// Guest input of the event editor: the contact lookups asked of the host while the user types
// the last address, the replies accepted only for the newest lookup, the suggestion rows drawn as
// plain text, and the keys between the guest box and the list.
#include "uZarvoCalendarView.h"

#include "uEventEditorValues.h"
#include "uText.h"
#include "uZarvoCalendarViewGuard.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

constexpr int SuggestionRowHeight = 56;
constexpr std::size_t MaxListedContacts = 10;
constexpr int MaxContactLabel = 300;

// Testing single bytes works on UTF-8 text because bytes of a multi-byte character never equal an
// ASCII separator.
bool IsGuestSeparator(char C) { return C == '\n' || C == '\r' || C == ',' || C == ';'; }

// Lengths are counted in UTF-8 bytes, so one accented letter of two bytes already passes the lower
// limit.
bool LookupTokenFits(const std::string &Token) { return Token.size() >= 2 && Token.size() <= 80; }

// Routes the key presses of the guest box and the list to the view's handlers.
class TGuestKeyFilter : public QObject {
public:
    TGuestKeyFilter(QObject *Owner, std::function<bool(QObject *, QKeyEvent *)> Handler)
        : QObject(Owner), Handler(std::move(Handler))
    {
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        // Returning true keeps the key press from the watched widget; other events fall through
        // untouched.
        if (Event->type() == QEvent::KeyPress && Handler(Watched, static_cast<QKeyEvent *>(Event)))
            return true;
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<bool(QObject *, QKeyEvent *)> Handler;
};

// Draws each suggestion row through the view.
class TGuestSuggestionDelegate : public QStyledItemDelegate {
public:
    TGuestSuggestionDelegate(QObject *Owner, std::function<void(QPainter &, int, const QRect &, bool)> Draw)
        : QStyledItemDelegate(Owner), Draw(std::move(Draw))
    {
    }
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        // The base class paint is not called, so Draw has to fill the row background as well as
        // the texts.
        Draw(*Painter, Index.row(), Option.rect, Option.state & QStyle::State_Selected);
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(0, SuggestionRowHeight);
    }

private:
    std::function<void(QPainter &, int, const QRect &, bool)> Draw;
};

} // namespace

// Scans backwards for the last separator and trims what follows it. For "ann, bo" the comma is at
// index 3, Start becomes 4 and " bo" gives "bo". Text without a separator is taken whole; text
// ending in one gives an empty token, which LookupTokenFits rejects.
std::string LastGuestToken(const std::string &Text)
{
    std::size_t Start = 0;
    for (std::size_t I = Text.size(); I > 0; --I)
        if (IsGuestSeparator(Text[I - 1])) {
            Start = I;
            break;
        }
    return TrimText(std::string_view(Text).substr(Start));
}

// Requires the guest box, timer and list to exist already, and should run once per set of widgets,
// since a second call would connect each signal twice.
void TZarvoCalendarView::AttachGuestHandlers()
{
    connect(GuestEdit, &QLineEdit::textChanged, this, [this] { GuestInputChanged(); });
    connect(GuestLookupDelay, &QTimer::timeout, this, [this] { GuestLookupTimer(); });
    connect(SuggestionList, &QListWidget::itemClicked, this, [this] { GuestSuggestionSelected(); });
    SuggestionList->setUniformItemSizes(true);
    // setItemDelegate does not take ownership; the delegate is freed through its parent, the list.
    SuggestionList->setItemDelegate(new TGuestSuggestionDelegate(
        SuggestionList, [this](QPainter &Canvas, int Index, const QRect &Rect, bool Selected) {
            GuardWithLog("guest suggestion", [&] { DrawGuestSuggestion(Canvas, Index, Rect, Selected); });
        }));
    // The key handlers take the key by reference and set it to 0 when they have used it. The
    // lambda turns that 0 into true, which makes the filter swallow the event.
    auto *Keys = new TGuestKeyFilter(GuestEdit, [this](QObject *Watched, QKeyEvent *Event) {
        int Key = Event->key();
        if (Watched == GuestEdit)
            GuestInputKeyDown(Key);
        else
            GuestSuggestionsKeyDown(Key);
        return Key == 0;
    });
    GuestEdit->installEventFilter(Keys);
    SuggestionList->installEventFilter(Keys);
}

void TZarvoCalendarView::GuestInputChanged()
{
    // GuestSuggestionSelected sets GuestTextUpdating around its own setText, which emits
    // textChanged synchronously; without this test the inserted address would be treated as
    // typing.
    if (GuestTextUpdating || !GuestEdit || !GuestLookupDelay)
        return;
    // Raising the number on each edit makes replies to earlier lookups fail the comparison in
    // AcceptGuestSuggestions, even when the new text starts no lookup.
    ++GuestLookupRequest;
    GuestLookupDelay->stop();
    if (SuggestionList)
        SuggestionList->hide();
    // Restores the normal hint, which a failed lookup may have replaced.
    if (GuestHintLabel)
        GuestHintLabel->setText(QStringLiteral("Separate addresses with commas."));
    // The timer restarts with each edit, so a lookup goes out only after 400 ms without typing,
    // and only if something is connected to receive it.
    if (GuestEdit->isVisible() && GuestEdit->isEnabled() &&
        LookupTokenFits(LastGuestToken(GuestEdit->text().toStdString())) && isSignalConnected(QMetaMethod::fromSignal(&TZarvoCalendarView::OnGuestLookup)))
        GuestLookupDelay->start(400);
}

void TZarvoCalendarView::GuestLookupTimer()
{
    // Stopping here makes each start fire once, whether or not the timer is single-shot.
    if (GuestLookupDelay)
        GuestLookupDelay->stop();
    if (!GuestEdit || !EditorCalendarChoice || !GuestEdit->isVisible() || !GuestEdit->isEnabled())
        return;
    // The token is always the last one in the text, so with the cursor elsewhere the lookup would
    // concern an address the user is not typing.
    if (GuestEdit->cursorPosition() != GuestEdit->text().length())
        return;
    // The choice's index selects from EditorCalendarIds, so both must keep the same order; no
    // selection gives -1.
    const int Index = EditorCalendarChoice->currentIndex();
    if (Index < 0 || Index >= static_cast<int>(EditorCalendarIds.size()))
        return;
    // Text and connection are tested again because time has passed since the timer started, and a
    // busy reply also leads back here.
    const std::string Token = LastGuestToken(GuestEdit->text().toStdString());
    if (!LookupTokenFits(Token) || !isSignalConnected(QMetaMethod::fromSignal(&TZarvoCalendarView::OnGuestLookup)))
        return;
    emit OnGuestLookup(this, QString::fromStdString(EditorCalendarIds[Index]), QString::fromStdString(Token),
                       GuestLookupRequest);
}

// Expects Request to be the number sent with OnGuestLookup. A reply with another number is dropped
// before it can touch the list.
void TZarvoCalendarView::AcceptGuestSuggestions(std::int32_t Request, const std::string &Json)
{
    if (!GuestEdit || !SuggestionList || !GuestEdit->isVisible() || !GuestEdit->isEnabled() ||
        Request != GuestLookupRequest)
        return;
    try {
        if (GuestEdit->cursorPosition() != GuestEdit->text().length()) {
            SuggestionList->hide();
            return;
        }
        // With exceptions switched off, malformed JSON comes back as a discarded value, and the
        // reply is ignored without changing the list.
        const nlohmann::json Reply = nlohmann::json::parse(Json, nullptr, false);
        if (Reply.is_discarded() || !Reply.is_object())
            return;
        const auto Status = Reply.find("status");
        // A missing or non-text status becomes an empty string and is handled below as an
        // unavailable service.
        const std::string StatusText = Status != Reply.end() && Status->is_string() ? Status->get<std::string>() : "";
        // The retry goes through GuestLookupTimer without raising the request number, so its
        // answer is still accepted unless the text changes meanwhile.
        if (StatusText == "busy") {
            if (GuestLookupDelay)
                GuestLookupDelay->start(400);
            return;
        }
        if (StatusText != "ok") {
            if (GuestHintLabel)
                GuestHintLabel->setText(QStringLiteral("Contact suggestions are unavailable. Check the mail service."));
            SuggestionList->hide();
            return;
        }
        const auto Contacts = Reply.find("contacts");
        if (Contacts == Reply.end())
            return;
        if (!Contacts->is_array()) {
            SuggestionList->hide();
            return;
        }
        // Rows and SuggestionAddresses are matched by index when drawing and selecting, so they
        // are cleared together and filled in step.
        SuggestionList->clear();
        SuggestionAddresses.clear();
        // The limit counts entries examined, not rows shown: if three of the first ten are
        // rejected, seven rows appear and an eleventh entry is not tried.
        const std::size_t Count = std::min(Contacts->size(), MaxListedContacts);
        for (std::size_t I = 0; I < Count; ++I) {
            const nlohmann::json &Entry = (*Contacts)[I];
            if (!Entry.is_object())
                continue;
            const auto Email = Entry.find("email");
            if (Email == Entry.end() || !Email->is_string())
                continue;
            const std::string Address = TrimText(Email->get<std::string>());
            TGuestAddresses Parsed;
            std::string Error;
            // The parser must return exactly one address identical to the trimmed input. An entry
            // holding several addresses, or one the parser would rewrite, is skipped.
            if (!ParseGuestAddresses(Address, Parsed, Error) || Parsed.size() != 1 || Parsed[0] != Address)
                continue;
            const QString QAddress = QString::fromStdString(Address);
            // Addresses differing only in case count as duplicates, and the first one listed
            // stays.
            if (std::any_of(SuggestionAddresses.begin(), SuggestionAddresses.end(), [&](const std::string &Listed) {
                    return QString::fromStdString(Listed).compare(QAddress, Qt::CaseInsensitive) == 0;
                }))
                continue;
            const auto LabelValue = Entry.find("label");
            QString Label = LabelValue != Entry.end() && LabelValue->is_string()
                                ? QString::fromStdString(TrimText(LabelValue->get<std::string>()))
                                : QString();
            // An overlong label is replaced by the address rather than cut.
            if (Label.isEmpty() || Label.size() > MaxContactLabel)
                Label = QAddress;
            SuggestionAddresses.push_back(Address);
            SuggestionList->addItem(Label);
        }
        // At most three rows are in view and the rest are reached by scrolling: one row gives a
        // height of 58, three or more give 170.
        const int Rows = std::min(SuggestionList->count(), 3);
        SuggestionList->setFixedHeight(Rows * SuggestionRowHeight + 2);
        SuggestionList->setVisible(SuggestionList->count() > 0);
        if (SuggestionList->isVisible())
            SuggestionList->raise();
    } catch (...) {
        // An exception while filling may leave the list incomplete, so it is hidden and the error
        // goes no further.
        SuggestionList->hide();
    }
}

// Replaces the last token with the chosen address. Both a click and Enter in the list end here,
// and both rely on the list's current row.
void TZarvoCalendarView::GuestSuggestionSelected()
{
    if (!GuestEdit || !SuggestionList)
        return;
    const int Index = SuggestionList->currentRow();
    if (Index < 0 || Index >= static_cast<int>(SuggestionAddresses.size()))
        return;
    const std::string Text = GuestEdit->text().toStdString();
    std::string Prefix;
    // Keeps everything up to and including the last separator. With "ann,bo" and the suggestion
    // "bob", Prefix is "ann,", gains a space, and the box ends up with "ann, bob, ", ready for
    // another guest.
    for (std::size_t I = Text.size(); I > 0; --I)
        if (IsGuestSeparator(Text[I - 1])) {
            Prefix = Text.substr(0, I);
            break;
        }
    if (!Prefix.empty() && Prefix.back() != ' ' && Prefix.back() != '\t')
        Prefix += ' ';
    GuestTextUpdating = true;
    try {
        GuestEdit->setText(QString::fromStdString(Prefix + SuggestionAddresses[Index] + ", "));
    } catch (...) {
        // The flag must be cleared on failure too, or GuestInputChanged would ignore all later
        // typing.
        GuestTextUpdating = false;
        throw;
    }
    GuestTextUpdating = false;
    // GuestInputChanged was bypassed, so its work is done here: a reply still under way becomes
    // outdated and cannot reopen the list.
    ++GuestLookupRequest;
    if (GuestLookupDelay)
        GuestLookupDelay->stop();
    SuggestionList->hide();
    GuestEdit->setCursorPosition(GuestEdit->text().length());
    GuestEdit->setFocus();
}

void TZarvoCalendarView::GuestInputKeyDown(int &Key)
{
    // While the list is hidden, Key stays unchanged and Down and Escape keep their usual effect.
    if (!SuggestionList || !SuggestionList->isVisible())
        return;
    if (Key == Qt::Key_Down && SuggestionList->count() > 0) {
        // Selecting the first row before moving the focus gives Enter a row to act on at once.
        SuggestionList->setCurrentRow(0);
        SuggestionList->setFocus();
        Key = 0;
    } else if (Key == Qt::Key_Escape) {
        SuggestionList->hide();
        Key = 0;
    }
}

// Keys not handled here, such as the arrows, keep their value and reach the list, which moves its
// own selection.
void TZarvoCalendarView::GuestSuggestionsKeyDown(int &Key)
{
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        GuestSuggestionSelected();
        Key = 0;
    } else if (Key == Qt::Key_Escape) {
        if (SuggestionList)
            SuggestionList->hide();
        if (GuestEdit)
            GuestEdit->setFocus();
        Key = 0;
    }
}

// The same address always gets the same colour, but case matters: "ab" hashes to 97 * 31 + 98 =
// 3105 and takes colour 0, while "AB" gives 2081 and colour 1. Reading bytes as unsigned keeps
// non-ASCII text from adding negative values, and the modulus keeps the product far below 32-bit
// overflow.
QColor GuestAvatarColor(const std::string &Address)
{
    std::uint32_t Hash = 0;
    for (const unsigned char Byte : Address)
        Hash = (Hash * 31 + Byte) % 65521;
    static const QColor Colors[] = {{132, 208, 218}, {134, 207, 174}, {164, 200, 226}, {225, 187, 196},
                                    {223, 213, 180}};
    return Colors[Hash % 5];
}

void TZarvoCalendarView::DrawGuestSuggestion(QPainter &Canvas, int Index, const QRect &Rect, bool Selected)
{
    // Checks both containers, since the row is read from each.
    if (!SuggestionList || Index < 0 || Index >= SuggestionList->count() ||
        Index >= static_cast<int>(SuggestionAddresses.size()))
        return;
    const QString Address = QString::fromStdString(SuggestionAddresses[Index]);
    QString Label = SuggestionList->item(Index)->text();
    // The address has its own line below, so a label of the form "Ann - address" is reduced to
    // "Ann". If nothing remains, the address serves as the label.
    const QString Tail = QStringLiteral(" - ") + Address;
    if (Label.endsWith(Tail, Qt::CaseInsensitive))
        Label = Label.left(Label.size() - Tail.size()).trimmed();
    if (Label.isEmpty())
        Label = Address;
    const QString Initials = QString::fromStdString(GuestNameInitials(Label.toStdString())).toUpper();
    const QColor Avatar = GuestAvatarColor(SuggestionAddresses[Index]);
    const QColor Back = Selected ? (FDarkMode ? QColor(51, 65, 83) : QColor(234, 237, 240))
                                 : (FDarkMode ? QColor(29, 39, 53) : CalendarWhite());
    // QRect's right and bottom are the last pixels inside, so adding 1 makes R and B exclusive
    // edges: a row at 0 with width 300 has R = 300.
    const int L = Rect.left(), T = Rect.top(), R = Rect.right() + 1, B = Rect.bottom() + 1;
    Canvas.save();
    Canvas.fillRect(Rect, Back);

    // The avatar: a 40 x 40 square with corners of radius 6, the corners anti-aliased by 4 x 4
    // samples per pixel.
    const int AX = L + 8, AY = T + 7, Size = 40, Radius = 6;
    // The three rectangles, 28 x 40 in the middle and 6 x 28 at each side, leave four 6 x 6
    // corners for the loop below.
    Canvas.fillRect(AX + Radius, AY, Size - 2 * Radius, Size, Avatar);
    Canvas.fillRect(AX, AY + Radius, Radius, Size - 2 * Radius, Avatar);
    Canvas.fillRect(AX + Size - Radius, AY + Radius, Radius, Size - 2 * Radius, Avatar);
    for (int Y = 0; Y < Radius; ++Y)
        for (int X = 0; X < Radius; ++X) {
            int Coverage = 0;
            for (int SY = 0; SY < 4; ++SY)
                for (int SX = 0; SX < 4; ++SX) {
                    // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel, measured from the arc's
                    // centre at (6, 6). For pixel (0, 0) even the nearest sample is 5.125 away on
                    // both axes, outside the radius, so that pixel keeps the background.
                    const double DX = X + (2 * SX + 1) / 8.0 - Radius;
                    const double DY = Y + (2 * SY + 1) / 8.0 - Radius;
                    if (DX * DX + DY * DY <= Radius * Radius)
                        ++Coverage;
                }
            if (Coverage == 0)
                continue;
            // Weighted average in sixteenths, where adding 8 rounds to nearest: coverage 12 with
            // 132 over 51 gives (1584 + 204 + 8) / 16 = 112. Back must be the colour already
            // filled behind the avatar, or the corners would show a fringe.
            const auto Mix = [&](int A, int Bk) { return (Coverage * A + (16 - Coverage) * Bk + 8) / 16; };
            const QColor Pixel(Mix(Avatar.red(), Back.red()), Mix(Avatar.green(), Back.green()),
                               Mix(Avatar.blue(), Back.blue()));
            // Only the top-left corner is computed; the other three are its mirror images.
            Canvas.fillRect(AX + X, AY + Y, 1, 1, Pixel);
            Canvas.fillRect(AX + Size - 1 - X, AY + Y, 1, 1, Pixel);
            Canvas.fillRect(AX + X, AY + Size - 1 - Y, 1, 1, Pixel);
            Canvas.fillRect(AX + Size - 1 - X, AY + Size - 1 - Y, 1, 1, Pixel);
        }

    // Texts are drawn as plain text: labels and addresses come from a web page.
    QFont Bold = SuggestionList->font();
    Bold.setBold(true);
    Canvas.setFont(Bold);
    // The initials stay dark in both modes because the avatar colours do not depend on FDarkMode.
    Canvas.setPen(QColor(22, 36, 44));
    Canvas.drawText(QRect(AX, AY, Size, Size), Qt::AlignCenter | Qt::TextSingleLine, Initials);
    Canvas.setPen(FDarkMode ? CalendarWhite() : QColor(31, 35, 40));
    // A QRect built from two points includes both, so the label ends at T + 27 and the address box
    // can start at T + 28 without overlap. Clipping cuts long labels before they reach the glyph.
    const QRect LabelBox(QPoint(L + 57, T + 6), QPoint(R - 27, T + 27));
    Canvas.setClipRect(LabelBox);
    Canvas.drawText(QRect(L + 57, T + 7, LabelBox.width(), LabelBox.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    Label);
    Canvas.setClipping(false);
    const QColor AddressColor = FDarkMode ? QColor(191, 202, 214) : QColor(58, 62, 68);
    Canvas.setFont(SuggestionList->font());
    Canvas.setPen(AddressColor);
    const QRect AddressBox(QPoint(L + 57, T + 28), QPoint(R - 27, B - 3));
    Canvas.setClipRect(AddressBox);
    Canvas.drawText(AddressBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Address);
    Canvas.setClipping(false);

    // A small person glyph.
    const int GX = R - 15, GY = T + 19;
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.setPen(AddressColor);
    Canvas.drawEllipse(QRect(QPoint(GX - 3, GY - 6), QPoint(GX + 3, GY)));
    Canvas.drawRoundedRect(QRect(QPoint(GX - 5, GY + 1), QPoint(GX + 5, GY + 7)), 2, 2);
    // Gives the painter back with the font, pen, clip and antialiasing setting it had on entry, so
    // they do not carry over to the next row.
    Canvas.restore();
}
