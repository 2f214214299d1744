/*
 * Implements a docking layout that hands out its parent's rectangle edge by edge. SetAlign records
 * widgets in FItems, whose order decides who gets space first within one alignment; setGeometry
 * then walks the list once per alignment and shrinks the remaining rectangle after each placed
 * widget. Thickness is not stored: it is read back from the widget, which is why SetDockedSize
 * resizes first and then invalidates the layout.
 */
#include "uAlignLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

TAlignLayout::TAlignLayout(QWidget *Parent) : QLayout(Parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TAlignLayout::~TAlignLayout()
{
    // The layout owns the items only; deleting a QWidgetItem leaves its widget alive with its
    // parent.
    for (TDocked &Docked : FItems)
        delete Docked.Item;
}

void TAlignLayout::SetAlign(QWidget *Widget, TAlign Align)
{
    const auto Found = std::find_if(FItems.begin(), FItems.end(), [Widget](const TDocked &Docked) {
        return Docked.Item->widget() == Widget;
    });
    // Undocking drops the item but leaves the widget as a child with its current bounds. For a
    // widget that was never docked this does nothing.
    if (Align == alNone) {
        if (Found != FItems.end()) {
            delete Found->Item;
            FItems.erase(Found);
            invalidate();
        }
        return;
    }
    if (Found != FItems.end())
        Found->Align = Align;
    else {
        addChildWidget(Widget);
        FItems.push_back({new QWidgetItem(Widget), Align});
    }
    invalidate();
}

TAlign TAlignLayout::AlignOf(const QWidget *Widget) const
{
    for (const TDocked &Docked : FItems)
        if (Docked.Item->widget() == Widget)
            return Docked.Align;
    return alNone;
}

void TAlignLayout::addItem(QLayoutItem *Item)
{
    // Items come in only through SetAlign; anything else fills the rest.
    FItems.push_back({Item, alClient});
}

QLayoutItem *TAlignLayout::itemAt(int Index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index out of range must not
    // fail.
    return Index >= 0 && Index < static_cast<int>(FItems.size()) ? FItems[Index].Item : nullptr;
}

QLayoutItem *TAlignLayout::takeAt(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(FItems.size()))
        return nullptr;
    // Ownership of the item passes to the caller; the destructor no longer sees it.
    QLayoutItem *Item = FItems[Index].Item;
    FItems.erase(FItems.begin() + Index);
    return Item;
}

int TAlignLayout::count() const
{
    return static_cast<int>(FItems.size());
}

QSize TAlignLayout::sizeHint() const
{
    return minimumSize();
}

QSize TAlignLayout::minimumSize() const
{
    // The panels have fixed sizes of their own; the layout never asks its parent to grow.
    return QSize(0, 0);
}

void TAlignLayout::setGeometry(const QRect &Rect)
{
    QLayout::setGeometry(Rect);
    QRect Rest = Rect;
    auto Place = [&](TAlign Align) {
        for (const TDocked &Docked : FItems) {
            QWidget *Widget = Docked.Item->widget();
            // isHidden rather than !isVisible, so children are placed even while their window is
            // not shown yet.
            if (Docked.Align != Align || !Widget || Widget->isHidden())
                continue;
            // A docked control keeps its own thickness, as designed, even when it overflows.
            const int Width = Widget->width();
            const int Height = Widget->height();
            switch (Align) {
            case alTop:
                Widget->setGeometry(Rest.left(), Rest.top(), Rest.width(), Height);
                Rest.setTop(Rest.top() + Height);
                break;
            case alBottom:
                Widget->setGeometry(Rest.left(), Rest.bottom() + 1 - Height, Rest.width(), Height);
                Rest.setBottom(Rest.bottom() - Height);
                break;
            case alLeft:
                Widget->setGeometry(Rest.left(), Rest.top(), Width, Rest.height());
                Rest.setLeft(Rest.left() + Width);
                break;
            case alRight:
                // QRect::right() is left + width - 1, hence the + 1. With Rest from 0 to 1099 and
                // a width of 75, the widget starts at 1025 and Rest then ends at 1024.
                Widget->setGeometry(Rest.right() + 1 - Width, Rest.top(), Width, Rest.height());
                Rest.setRight(Rest.right() - Width);
                break;
            case alClient:
                // Overflowing docked widgets can drive Rest negative. Client widgets do not shrink
                // Rest, so several of them share one rectangle.
                Widget->setGeometry(Rest.left(), Rest.top(), std::max(Rest.width(), 0),
                                    std::max(Rest.height(), 0));
                break;
            case alNone:
                break;
            }
        }
    };
    for (TAlign Align : {alTop, alBottom, alLeft, alRight, alClient})
        Place(Align);
}

TAlignLayout *AlignLayoutOf(QWidget *Parent)
{
    // No layout yet gives null here too; the new layout installs itself on Parent, which then owns
    // it.
    if (auto *Layout = dynamic_cast<TAlignLayout *>(Parent->layout()))
        return Layout;
    return new TAlignLayout(Parent);
}

void SetAlign(QWidget *Widget, TAlign Align)
{
    // Widget must already have a parent.
    AlignLayoutOf(Widget->parentWidget())->SetAlign(Widget, Align);
}

void SetDockedSize(QWidget *Widget, int Width, int Height)
{
    Widget->resize(Width, Height);
    if (QWidget *Parent = Widget->parentWidget())
        if (QLayout *Layout = Parent->layout())
            Layout->invalidate();
}
