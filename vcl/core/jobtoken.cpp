/*
 * Settles the race between a cancel and a commit: both swap the state away from Running
 * atomically, so only one can win.
 */
#include "vcl/core/jobtoken.h"

#include "vcl/core/sysutils.h"

namespace vcl {

bool TJobToken::Cancel() noexcept
{
    int expected = Running;
    return state_.compare_exchange_strong(expected, Stopping) || expected == Stopping;
}

void TJobToken::CheckCancelled() const
{
    if (Cancelled())
        throw EAbort(QString());
}

void TJobToken::Commit()
{
    int expected = Running;
    // A repeated Commit finds Finishing and passes.
    if (!state_.compare_exchange_strong(expected, Finishing) && expected == Stopping)
        throw EAbort(QString());
}

} // namespace vcl
