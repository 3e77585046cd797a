// The wall clock in milliseconds (seconds since 1970 times 1000 plus the milliseconds of the
// time of day), 64-bit; the cable timers use it. Components that run timers take a clock of
// this shape so tests can drive time by hand.
// Thread: any.
#pragma once

#include <cstdint>
#include <functional>

std::int64_t currentTimeMillis();

using MillisClock = std::function<std::int64_t()>;
