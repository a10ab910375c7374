#pragma once
// A job's hold on the window. While a job that walks or reads the listing holds it,
// the controls that would start another job are off and the grids follow the job
// instead of moving the listing. When the hold ends the controls are on again and
// the keyboard focus is back on the widget that had it: turning a focused button
// off sends the focus on down the tab order, and the user must not find it there.

#include <QPointer>
#include <QWidget>
#include <vector>

class TJobLease {
public:
    // The controls a job turns off; set once the window has made them.
    void SetControls(std::vector<QWidget*> controls) { controls_ = std::move(controls); }
    // True while a job walks or reads the listing.
    const bool& ListingInUse() const { return listingInUse_; }

    class THold {
    public:
        // listing: the job walks or reads the listing. A job that does not (the rows
        // under the cursor) leaves the controls on: a click then waits for it.
        THold(TJobLease& lease, bool listing);
        ~THold();
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TJobLease& lease_;
        bool held_ = false;
        QPointer<QWidget> window_;
        QPointer<QWidget> had_;    // the focus before the job
        QPointer<QWidget> landed_; // where turning the controls off put it
    };

private:
    std::vector<QWidget*> controls_;
    bool listingInUse_ = false;

    void SetEnabled(bool enabled);
};
