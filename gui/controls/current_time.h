// currentTimeMillis: the wall clock in milliseconds (seconds since 1970 times 1000 plus the
// milliseconds of the time of day). Hover delays, double clicks, lamp hold times and spring-back
// glides read it. Tests put a clock of their own in its place.
// Thread: any; setting the source is meant for a test's set-up, before widgets run.
#pragma once

#include <cstdint>

std::int64_t currentTimeMillis();

// source answers the time from now on; null restores the wall clock.
void setCurrentTimeSource(std::int64_t (*source)());
