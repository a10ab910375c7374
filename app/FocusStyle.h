#pragma once
// The keyboard focus drawn so that it is seen at once: a two-pixel frame in the
// selection colour around the button, field, list or tab that has it, over the
// platform's own look (whose focus is often only a faint tint).

#include <QProxyStyle>

class TFocusStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Puts TFocusStyle over the application's style.
void UseFocusStyle();
