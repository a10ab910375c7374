#pragma once
// How a long pass tells the user how far it has got, and learns that the user
// wants it stopped. The window shows a progress dialog; tests script the answers.

#include <string>

class IProgress {
public:
    virtual ~IProgress() = default;
    // A pass of total steps begins; label says what it does.
    virtual void Begin(const std::string& label, int total) = 0;
    // done steps of the pass are finished. Cheap enough to call for every step.
    virtual void Step(int done) = 0;
    // True once the user has asked to stop; the pass stops after the statement in flight.
    virtual bool Cancelled() = 0;
    // The pass is over, however it ended.
    virtual void End() = 0;
};
