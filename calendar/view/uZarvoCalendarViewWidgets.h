#pragma once

// The small themed controls of the calendar and of the main window's pages: four
// custom-painted controls (check box, switch, chevron button, rounded sidebar button) that take
// the keyboard focus, act on Space (and Enter for the buttons), draw a focus rectangle and report
// an accessible role and value; the view drop-down and its owner-drawn calendar variant; and thin
// edit, list, push button and scroll box classes that carry a dark-mode flag. Owners create them
// in code and set their colours from their palette.
//
// "The control's colour" of a custom-painted control is its palette's Window colour; owners set
// it with SetControlColors.

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <vector>

class QAccessibleInterface;

// Sets background and text colour of any widget through its palette (Window, Base, Button and
// their text roles) and makes it paint its background.
void SetControlColors(QWidget *Control, const QColor &Background, const QColor &Text);

// Common behaviour of the four custom-painted controls: tab and click focus, a left press
// takes the focus and the click follows on release over the control, the activation keys act as
// a click, opaque painting, and the focus rectangle drawn after the control's own painting.
class TCalendarPaintedControl : public QWidget {
    Q_OBJECT
public:
    enum class TAccessibleKind { CheckBox, Button };

    QString Caption;
    int Tag = 0;

    void SetCaption(const QString &Value);

    // Acts as the user's click: subclasses change their state first, then OnClick fires.
    virtual void Click();
    // Click from an event handler or an accessibility action, behind a guard.
    void ActAsClick();

    TAccessibleKind AccessibleKind() const { return Kind; }
    // "Checked" or "Unchecked" for the two controls with a state, empty for the buttons.
    QString AccessibleValue() const { return ValueText; }

signals:
    void OnClick();

protected:
    TCalendarPaintedControl(TAccessibleKind Kind, bool EnterActivates, QWidget *Parent);

    void SetAccessibleValue(const QString &Value);
    virtual void PaintControl(QPainter &Canvas) = 0;

    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

    // Draws the caption in the control's font: left at X, vertically centred, clipped to
    // (X, 0, width, height).
    void DrawCaptionAt(QPainter &Canvas, int X, const QColor &Color);

private:
    TAccessibleKind Kind;
    bool EnterActivates;
    bool Pressed = false;
    QString ValueText;
};

class TCalendarCheckBox : public TCalendarPaintedControl {
    Q_OBJECT
public:
    explicit TCalendarCheckBox(QWidget *Parent = nullptr);

    QColor SwatchColor;
    QColor BackColor;
    QColor TextColor;
    bool Checked = false;

    void SetChecked(bool Value);
    void SetCalendarColors(const QColor &Swatch, const QColor &Back, const QColor &Text);
    void Click() override;

signals:
    // Fires when Checked changed, also when the program set it; block the control's signals
    // (QSignalBlocker) to set the state without it.
    void OnChange();

protected:
    void PaintControl(QPainter &Canvas) override;
};

class TCalendarThemeToggle : public TCalendarPaintedControl {
    Q_OBJECT
public:
    explicit TCalendarThemeToggle(QWidget *Parent = nullptr);

    bool DarkMode = false;
    bool Checked = false;

    void SetChecked(bool Value);
    void SetDarkMode(bool Dark);
    void Click() override;

protected:
    void PaintControl(QPainter &Canvas) override;
};

class TMiniExpandButton : public TCalendarPaintedControl {
    Q_OBJECT
public:
    explicit TMiniExpandButton(QWidget *Parent = nullptr);

    QColor TextColor;
    bool Expanded = false;

    void SetTextColor(const QColor &Color);
    void SetExpanded(bool Value);

protected:
    void PaintControl(QPainter &Canvas) override;
};

// A rounded sidebar button. A primary one shows its caption; any other shows only a chevron,
// pointing left when Tag is negative, else right.
class TMacCalendarSidebarButton : public TCalendarPaintedControl {
    Q_OBJECT
public:
    explicit TMacCalendarSidebarButton(QWidget *Parent = nullptr);

    bool Primary = false; // set by the owner right after creation
    bool DarkMode = false;
    QColor BackColor;
    QColor TextColor;

    void SetTheme(const QColor &Background, const QColor &Text, bool Dark);

protected:
    void PaintControl(QPainter &Canvas) override;
};

// The drop-down list of the view modes and of other choices; the user's choice arrives through
// QComboBox::activated (program changes of the selection fire nothing there).
class TCalendarViewChoice : public QComboBox {
    Q_OBJECT
public:
    explicit TCalendarViewChoice(QWidget *Parent = nullptr);
    ~TCalendarViewChoice() override;

    bool DarkMode = false;

    void SetDarkMode(bool Dark);
    // Hook run after the control is first shown and before the list drops down; nothing yet.
    void ApplyTheme() {}

    void showPopup() override;

protected:
    void showEvent(QShowEvent *Event) override;

    // Colours of the closed control and of its list.
    void SetChoiceColors(const QColor &Background, const QColor &Text);
};

// The calendar drop-down of the event editor: every item has a colour swatch, drawn by DrawItem.
class TEventCalendarChoice : public TCalendarViewChoice {
    Q_OBJECT
public:
    explicit TEventCalendarChoice(QWidget *Parent = nullptr);

    std::vector<QColor> Colors; // parallel to the items
    bool CalendarDarkMode = false;

    void SetCalendarTheme(bool Dark);
    void AddCalendar(const QString &Name, const QColor &Color);

    // Draws item Index into Rect of Canvas: background (selected or control colour), and for an
    // item with an entry in Colors its swatch and its text.
    void DrawItem(QPainter &Canvas, int Index, const QRect &Rect, bool Selected);
};

class TCalendarEventEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCalendarEventEdit(QWidget *Parent = nullptr) : QLineEdit(Parent) {}
    bool DarkMode = false;
    void SetDarkMode(bool Dark);
    void ApplyTheme() {}
};

class TCalendarSuggestionList : public QListWidget {
    Q_OBJECT
public:
    explicit TCalendarSuggestionList(QWidget *Parent = nullptr) : QListWidget(Parent) {}
    bool DarkMode = false;
    void SetDarkMode(bool Dark);
    void ApplyTheme() {}
};

class TCalendarPrimaryButton : public QPushButton {
    Q_OBJECT
public:
    explicit TCalendarPrimaryButton(const QString &Text, QWidget *Parent = nullptr) : QPushButton(Text, Parent) {}
};

// A scroll box whose children are placed by hand on its client widget (Client()); the scroll
// range follows the children's extent, as a scroll box with automatic range does.
class TCalendarScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TCalendarScrollBox(QWidget *Parent = nullptr);

    bool DarkMode = false;
    void SetDarkMode(bool Dark);
    void ApplyTheme() {}

    QWidget *Client() const { return ClientWidget; }
    // Client width and height: the visible area inside the frame and bars.
    int ClientWidth() const;
    int ClientHeight() const;
    // Sizes the client widget to the children's extent, at least the visible area.
    void UpdateScrollRange();

signals:
    void OnResize();

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    QWidget *ClientWidget;
};

class TCalendarGridScrollBox : public TCalendarScrollBox {
    Q_OBJECT
public:
    explicit TCalendarGridScrollBox(QWidget *Parent = nullptr) : TCalendarScrollBox(Parent) {}
};

// A plain paint box: its owner draws it and answers its mouse. Each handler runs behind a
// guard: a failure while painting is written to standard error, a failure of a mouse handler is
// shown as a message. Mouse moves arrive also without a pressed button.
class TCalendarPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TCalendarPaintBox(QWidget *Parent = nullptr);

    std::function<void(QPainter &Canvas)> OnPaint;
    std::function<void(QMouseEvent &Event)> OnMouseDown;
    std::function<void(QMouseEvent &Event)> OnMouseMove;
    std::function<void(QMouseEvent &Event)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
};

// The accessibility interface of the custom-painted controls (role, name, value, state and the
// press or toggle action); created by the factory that the controls install.
QAccessibleInterface *CreateCalendarControlAccessible(const QString &ClassName, QObject *Object);
