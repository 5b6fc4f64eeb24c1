#include "bans/foreign_filter.h"

namespace vardomir {

ForeignFilter::ForeignFilter(Engine& engine) : e_(engine) {}

void ForeignFilter::check(int joiningId, Proceed proceed)
{
    (void)e_;
    if (lookup) {
        lookup(joiningId, std::move(proceed));
        return;
    }
    proceed();
}

} // namespace vardomir
