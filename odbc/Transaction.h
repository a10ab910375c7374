#pragma once
// A unit of work under the program's control, nested and counted on its connection.
// The outermost turns auto-commit off and, on a server whose units of work need it,
// makes the session serializable; whatever ends it rolls back what is still in flight,
// turns auto-commit on again and goes back to read committed. One opened inside it is a
// transaction of its own: Commit ends it, and anything else ending it rolls it back. ODBC
// keeps one transaction per connection, so a commit at any depth commits what is in flight.

#include <functional>

class THdbc;

class TTransaction {
public:
    // beforeCommit runs first in Commit, and an error from it stops the commit (what must
    // be on disk before the server commits); forget runs when the transaction ends
    // without its commit (what was kept for it alone is dropped).
    explicit TTransaction(THdbc& connection, std::function<void()> beforeCommit = {},
                          std::function<void()> forget = {});
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;

    void Commit();
    // Ends it now, raising when the server cannot roll back (the link is then given up).
    // A link given up already (a stop that cut it, a lost connection) holds nothing of it:
    // the server rolled it back.
    void Rollback();
    // 1 for the outermost.
    int Depth() const { return depth_; }

private:
    THdbc& connection_;
    std::function<void()> beforeCommit_, forget_;
    int depth_ = 0;
    bool open_ = true;
};
