#pragma once

#include <QLayout>
#include <QRect>

#include <vector>

class QWidget;

// Docking of child controls the way the window's panels are described: each managed child is
// aligned to one edge of what is left of its parent (or fills the rest), and the children are
// placed in dock order - all top-aligned ones from the top down, then the bottom-aligned ones
// from the bottom up, then left, then right, each group in the order the children were added -
// and last the client-aligned ones take the remaining rectangle. Hidden children take no room.
// Children that are not added (alNone) keep the bounds they are given. A docked child keeps its
// own width (left, right) or height (top, bottom); change it with SetDockedSize.
enum TAlign {
    alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient,
};

class TAlignLayout : public QLayout
{
public:
    explicit TAlignLayout(QWidget *Parent);
    ~TAlignLayout() override;

    // Docks Widget (a child of the layout's parent) to Align; alNone takes it out of the layout.
    // A widget that is already docked keeps its place in the order and takes the new alignment.
    void SetAlign(QWidget *Widget, TAlign Align);
    // Gives a docked control a new thickness (its width when docked left or right, its height when
    // docked top or bottom) and lays its parent out again.
    void SetDockedSize(QWidget *Widget, int Width, int Height);
    TAlign AlignOf(const QWidget *Widget) const;

    // QLayout
    void addItem(QLayoutItem *Item) override;
    QLayoutItem *itemAt(int Index) const override;
    QLayoutItem *takeAt(int Index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &Rect) override;

private:
    struct TDocked {
        QLayoutItem *Item = nullptr;
        TAlign Align = alNone;
    };
    std::vector<TDocked> FItems;
};

// The parent's TAlignLayout, created on first use (the parent must not have another layout).
TAlignLayout *AlignLayoutOf(QWidget *Parent);
// Docks Widget in its parent: SetAlign on AlignLayoutOf(Widget->parentWidget()).
void SetAlign(QWidget *Widget, TAlign Align);
// Gives a docked control a new thickness (its width when docked left or right, its height when
// docked top or bottom) and lays its parent out again.
void SetDockedSize(QWidget *Widget, int Width, int Height);
