#pragma once
#include <QComboBox>
#include <functional>

// The data-source field; tells its owner each time the list is about to open.
class TDsnComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};
