/*
 * Gives the splitter handles that answer the keyboard. The splitter asks createHandle for each
 * handle it needs; the handle turns a key press into a signed distance, adds it to its position
 * and moves there within the limits the panes allow.
 */
#include "KeyboardSplitter.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSplitterHandle>

namespace {
class TKeyboardSplitterHandle : public QSplitterHandle {
public:
    TKeyboardSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
        : QSplitterHandle(orientation, parent) {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Razdelilnik"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A vertical splitter stacks its panes, so its handle moves along y and only Up and Down
        // shift it; the other pair of arrows leaves by at 0.
        const bool vertical = orientation() == Qt::Vertical;
        int by = 0;
        switch (event->key()) {
        case Qt::Key_Up:
            by = vertical ? -TKeyboardSplitter::kStep : 0;
            break;
        case Qt::Key_Down:
            by = vertical ? TKeyboardSplitter::kStep : 0;
            break;
        case Qt::Key_Left:
            by = vertical ? 0 : -TKeyboardSplitter::kStep;
            break;
        case Qt::Key_Right:
            by = vertical ? 0 : TKeyboardSplitter::kStep;
            break;
        // The page keys work in both orientations, by 12 * 8 = 96 pixels.
        case Qt::Key_PageUp:
            by = -TKeyboardSplitter::kStep * TKeyboardSplitter::kPageSteps;
            break;
        case Qt::Key_PageDown:
            by = TKeyboardSplitter::kStep * TKeyboardSplitter::kPageSteps;
            break;
        default:
            QSplitterHandle::keyPressEvent(event);
            return;
        }
        if (by != 0) {
            const int at = vertical ? y() : x();
            // A handle at 200 asks for 212 on one arrow step; closestLegalPosition pulls that back
            // when a pane would become smaller than allowed.
            moveSplitter(closestLegalPosition(at + by));
        }
        // An arrow across the direction of travel is consumed too, instead of passing on to the
        // parent.
        event->accept();
    }

    void focusInEvent(QFocusEvent* event) override {
        QSplitterHandle::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QSplitterHandle::focusOutEvent(event);
        update();
    }

    // The handle is thin and has no focus frame of its own: it takes the
    // selection colour while it has the focus.
    void paintEvent(QPaintEvent* event) override {
        QSplitterHandle::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(this);
            painter.fillRect(rect(), palette().color(QPalette::Highlight));
        }
    }
};
} // namespace

QSplitterHandle* TKeyboardSplitter::createHandle() {
    return new TKeyboardSplitterHandle(orientation(), this);
}
