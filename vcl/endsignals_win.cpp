#include "endsignals.h"

#include <QSocketNotifier>

namespace vcl {

// Windows ends a program through its windows' messages, not through signals.
TEndSignals::TEndSignals(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
TEndSignals::~TEndSignals() = default;

} // namespace vcl
