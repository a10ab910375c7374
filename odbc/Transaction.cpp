#include "Transaction.h"

#include "Hdbc.h"

TTransaction::TTransaction(THdbc& connection, std::function<void()> beforeCommit,
                           std::function<void()> forget)
    : connection_(connection), beforeCommit_(std::move(beforeCommit)), forget_(std::move(forget)) {
    if (connection_.transactionDepth_ == 0) {
        connection_.SetSerializable(true);
        try {
            connection_.SetAutoCommit(false);
        } catch (...) {
            connection_.EndSerializableSilently();
            throw;
        }
    } else if (connection_.AutoCommit()) {
        // A connection given up and made again comes back with auto-commit on.
        connection_.SetAutoCommit(false);
    }
    depth_ = ++connection_.transactionDepth_;
}

TTransaction::~TTransaction() {
    if (open_) {
        open_ = false;
        if (forget_)
            forget_();
        if (depth_ > 1) {
            try {
                if (!connection_.AutoCommit())
                    connection_.Rollback();
            } catch (...) {
                // The link was given up over it, so the server rolls back; the error that
                // brought us here is the one to show.
            }
        }
    }
    if (depth_ == 1) {
        connection_.RollbackSilently();
        connection_.EndSerializableSilently();
    }
    --connection_.transactionDepth_;
}

void TTransaction::Commit() {
    if (beforeCommit_)
        beforeCommit_();
    connection_.Commit();
    open_ = false;
}

void TTransaction::Rollback() {
    if (!open_)
        return;
    open_ = false;
    if (forget_)
        forget_();
    if (!connection_.AutoCommit())
        connection_.Rollback();
}
