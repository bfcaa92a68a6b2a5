// The map of the program, counting its steps (calls of fktX).
#pragma once

#include <atomic>

// The steps made so far on threads that have ended, and on this one.
long counted_steps();
