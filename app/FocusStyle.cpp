/*
 * Adds a visible focus frame to the platform's look. Each override lets the base style paint first
 * and then draws the frame on top, so the order of the two calls matters. DrawFocusFrame itself
 * checks the option's state, so callers pass it for unfocused or disabled widgets too.
 */
#include "FocusStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace {
void DrawFocusFrame(const QStyleOption* option, QPainter* painter) {
    if (!(option->state & QStyle::State_HasFocus) || !(option->state & QStyle::State_Enabled))
        return;
    painter->save();
    QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen is centred on the rectangle's edge, so moving in by one keeps both pixels inside:
    // for a width of 100 the lines cover 0 to 2 and 98 to 100.
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}
} // namespace

void TFocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A list's cells have a focus rectangle of their own; the frame goes round the list.
    if (element == PE_FrameLineEdit || element == PE_PanelButtonCommand ||
        (element == PE_FrameFocusRect && !qobject_cast<const QAbstractItemView*>(widget)))
        DrawFocusFrame(option, painter);
}

void TFocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox || control == CC_SpinBox)
        DrawFocusFrame(option, painter);
}

void TFocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // The grids: their frame, while the focus is in them.
    if (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView*>(widget) &&
        widget->hasFocus()) {
        // The option is const, so a copy takes the two flags DrawFocusFrame tests for; it needs
        // only the state, rectangle and palette.
        QStyleOption focused(*option);
        focused.state |= State_HasFocus | State_Enabled;
        DrawFocusFrame(&focused, painter);
    }
}

void UseFocusStyle() {
    // QApplication takes ownership of the style.
    QApplication::setStyle(new TFocusStyle(QApplication::style()->name()));
}
