#pragma once
// A splitter whose handle takes the focus by Tab and moves with the arrow keys,
// so the space between two grids can be shared out without a mouse.

#include <QSplitter>

class TKeyboardSplitter : public QSplitter {
    Q_OBJECT
public:
    using QSplitter::QSplitter;

    static constexpr int kStep = 12;     // pixels an arrow key moves the handle
    static constexpr int kPageSteps = 8; // ... and Page Up or Page Down

protected:
    QSplitterHandle* createHandle() override;
};
