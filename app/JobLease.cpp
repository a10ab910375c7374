#include "JobLease.h"

TJobLease::THold::THold(TJobLease& lease, bool listing) : lease_(lease) {
    if (!listing || lease_.listingInUse_ || lease_.controls_.empty())
        return;
    held_ = true;
    lease_.listingInUse_ = true;
    // The window's focus child, not the application's focus widget: a dialog over
    // the window may hold the latter, and the window gives the focus back to the
    // former when it is active again.
    window_ = lease_.controls_.front()->window();
    had_ = window_->focusWidget();
    lease_.SetEnabled(false);
    landed_ = window_->focusWidget();
}

TJobLease::THold::~THold() {
    if (!held_)
        return;
    lease_.listingInUse_ = false;
    lease_.SetEnabled(true);
    if (!window_ || !had_ || !had_->isEnabled() || !had_->isVisible())
        return;
    // Elsewhere than where the job sent it, the focus was moved by the user: it stays.
    if (window_->focusWidget() == landed_ && landed_ != had_)
        had_->setFocus(Qt::OtherFocusReason);
}

void TJobLease::SetEnabled(bool enabled) {
    for (QWidget* control : controls_)
        control->setEnabled(enabled);
}
