// Doubles compared bit for bit: the sign of zero and the payload of a NaN
// count, as the program's pictures and texts keep them.
#pragma once

#include <bit>
#include <cstdint>

inline bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
