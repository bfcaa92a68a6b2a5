#!/usr/bin/env python3
"""Writes src/maths/maths_tables.h: the constants of the quick exp, sin and
cos of src/maths/maths_kernel.h (the split constants of the argument
reductions, the tables and the minimax coefficients), as C++ hex literals of
the 80-bit extended format (64-bit significand) and of double.

Run:  python3 tests/tools/maths_constants.py           writes the header
      python3 tests/tools/maths_constants.py --check   says whether the header
                                                       is what this script writes
Needs mpmath (Debian: python3-mpmath). Everything is computed with 400 bits
and rounded once.
"""
import difflib
import os
import re
import sys

try:
    from mpmath import mp, mpf, pi, log, sin, cos, exp, expm1, matrix, lu_solve, nstr
except ImportError:
    # The check is a test: it skips (status 77) on a machine without mpmath,
    # but never under CI.
    print("maths_constants.py: mpmath not found (Debian: python3-mpmath)", file=sys.stderr)
    sys.exit(1 if os.environ.get("CI") == "true" or "--check" not in sys.argv[1:] else 77)

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "maths", "maths_tables.h")

if sys.argv[1:] not in ([], ["--check"]):
    print("usage: maths_constants.py [--check]", file=sys.stderr)
    sys.exit(2)
mp.prec = 400


def rnd(v, bits):
    """v rounded to nearest (ties to even) to `bits` significant bits."""
    if v == 0:
        return mpf(0)
    m, e = mp.frexp(v)  # v = m * 2^e, 0.5 <= |m| < 1
    scaled = mp.ldexp(m, bits)
    n = int(mp.nint(scaled))
    return mp.ldexp(mpf(n), e - bits)


def lit(v):
    """A long double literal holding v exactly (v must fit in 64 bits)."""
    if v == 0:
        return "0.0L"
    sign = "-" if v < 0 else ""
    v = abs(v)
    m, e = mp.frexp(v)
    n = int(mp.ldexp(m, 64))
    assert mp.ldexp(mpf(n), e - 64) == v, "not a 64-bit value"
    while n % 2 == 0:
        n //= 2
        e += 1
    return f"{sign}0x{n:X}p{e - 64}L"


def dlit(v):
    """A double literal holding v exactly (v must fit in 53 bits)."""
    return lit(v)[:-1] if v != 0 else "0.0"


def remez(f, lo, hi, degree, iterations=30):
    """Coefficients of the polynomial of `degree` that minimises the largest
    absolute error to f on [lo, hi] (the Remez exchange), and that error."""
    n = degree + 2
    xs = [(lo + hi) / 2 + (hi - lo) / 2 * mp.cos(mp.pi * (n - 1 - i) / (n - 1)) for i in range(n)]
    for _ in range(iterations):
        a = matrix(n, n)
        b = matrix(n, 1)
        for i, x in enumerate(xs):
            for j in range(degree + 1):
                a[i, j] = x ** j
            a[i, degree + 1] = (-1) ** i
            b[i] = f(x)
        sol = lu_solve(a, b)
        c = [sol[j] for j in range(degree + 1)]
        err = lambda x: f(x) - sum(cj * x ** j for j, cj in enumerate(c))
        # New reference: the extrema of the error between sign changes.
        grid = [lo + (hi - lo) * i / 4000 for i in range(4001)]
        vals = [err(x) for x in grid]
        segs = []
        start = 0
        for i in range(1, len(grid)):
            if (vals[i] > 0) != (vals[start] > 0):
                segs.append((start, i))
                start = i
        segs.append((start, len(grid)))
        ext = []
        for s, e in segs:
            k = max(range(s, e), key=lambda i: abs(vals[i]))
            ext.append(grid[k])
        if len(ext) < n:
            break
        # keep the n largest-consecutive: drop from the ends with the smaller error
        while len(ext) > n:
            if abs(err(ext[0])) < abs(err(ext[-1])):
                ext.pop(0)
            else:
                ext.pop()
        xs = ext
    maxerr = max(abs(v) for v in vals)
    return c, maxerr


def series_safe(fn, at_zero):
    return lambda x: at_zero if x == 0 else fn(x)


out = []
P = out.append

# sin and cos: y = n * pi/64 + r.
h = pi / 64
P("// pi/64 in three parts: k * part is exact for |k| < 2^20 in the first two.")
p1 = rnd(h, 44)
p2 = rnd(h - p1, 44)
p3 = rnd(h - p1 - p2, 53)
P(f"constexpr double pio64_1 = {dlit(p1)};")
P(f"constexpr double pio64_2 = {dlit(p2)};")
P(f"constexpr double pio64_3 = {dlit(p3)};")
P("// pi/64 in parts for the reduction in double: 33, 32 and 53 bits, so that")
P("// k * part is exact for |k| < 2^20 in the first two.")
q1 = rnd(h, 33)
q2 = rnd(h - q1, 32)
q3 = rnd(h - q1 - q2, 53)
P(f"constexpr double pio64_d1 = {dlit(q1)};")
P(f"constexpr double pio64_d2 = {dlit(q2)};")
P(f"constexpr double pio64_d3 = {dlit(q3)};")
hh = rnd(h, 64)
P(f"constexpr long double pio64_hi = {lit(hh)};")
P(f"constexpr long double pio64_lo = {lit(rnd(h - hh, 64))};")
P(f"constexpr double inv_pio64 = {dlit(rnd(1 / h, 53))};")

# 2/pi as 64-bit words, most significant first.
words = []
v = 2 / pi
for i in range(6):
    v *= mpf(2) ** 64
    w = int(mp.floor(v))
    words.append(w)
    v -= w
P("constexpr std::uint64_t two_over_pi[] = {" + ", ".join(f"0x{w:016X}" for w in words) + "};")

P("// sin(m pi/64), m = 0..127, as a head of 32 bits and the rest to 53.")
P("constexpr Split<double> sin_table[128] = {")
for m in range(128):
    s = sin(m * h)
    if m % 64 == 0:
        s = mpf(0)
    if m % 64 == 32:
        s = mpf(1) if m == 32 else mpf(-1)
    head = rnd(s, 32)
    tail = rnd(s - head, 53)
    P(f"    {{{dlit(head)}, {dlit(tail)}}},")
P("};")

a = h / 2 * (1 + mpf(2) ** -20)
u_hi = a * a
fs = series_safe(lambda u: (sin(mp.sqrt(u)) - mp.sqrt(u)) / (u * mp.sqrt(u)), mpf(-1) / 6)
cs, es = remez(fs, mpf(0), u_hi, 3)
P(f"// sin r = r + r^3 (s0 + s1 r^2 + ...), |r| <= pi/128; error {nstr(es * u_hi, 3)} relative")
P(f"constexpr long double sin_poly0 = {lit(rnd(cs[0], 64))};")
P("constexpr double sin_poly[] = {" + ", ".join(dlit(rnd(c, 53)) for c in cs[1:]) + "};")
fc = series_safe(lambda u: (cos(mp.sqrt(u)) - 1) / u, mpf(-1) / 2)
cc, ec = remez(fc, mpf(0), u_hi, 3)
P(f"// cos r = 1 + r^2 (c0 + c1 r^2 + ...), |r| <= pi/128; error {nstr(ec * u_hi, 3)}")
assert cc[0] == -0.5 or abs(cc[0] + 0.5) < mpf(2) ** -70
P("constexpr double cos_poly[] = {" + ", ".join(dlit(rnd(c, 53)) for c in cc) + "};")

# exp: x = (128 m + j) ln2/128 + r.
l = log(2) / 128
P("// ln2/128 in two parts: k * part is exact for |k| < 2^18 in the first.")
l1 = rnd(l, 46)
P(f"constexpr double ln2o128_1 = {dlit(l1)};")
P(f"constexpr double ln2o128_2 = {dlit(rnd(l - l1, 53))};")
P("// ln2/128 in parts for the reduction in double: k * part is exact for")
P("// |k| < 2^18 in the first two.")
m1 = rnd(l, 35)
m2 = rnd(l - m1, 35)
P(f"constexpr double ln2o128_d1 = {dlit(m1)};")
P(f"constexpr double ln2o128_d2 = {dlit(m2)};")
P(f"constexpr double ln2o128_d3 = {dlit(rnd(l - m1 - m2, 53))};")
P(f"constexpr double inv_ln2o128 = {dlit(rnd(1 / l, 53))};")
P("// 2^(j/128), j = 0..127, in two parts.")
P("constexpr Split<long double, double> exp_table[128] = {")
for j in range(128):
    t = mpf(2) ** (mpf(j) / 128)
    hi = rnd(t, 64)
    P(f"    {{{lit(hi)}, {dlit(rnd(t - hi, 53))}}},")
P("};")
ae = l / 2 * (1 + mpf(2) ** -20)
fe = series_safe(lambda r: (expm1(r) - r) / (r * r), mpf(1) / 2)
ce, ee = remez(fe, -ae, ae, 4)
P(f"// exp r - 1 = r + r^2 (e0 + e1 r + ...), |r| <= ln2/256; error {nstr(ee * ae * ae, 3)}")
P("constexpr double exp_poly[] = {" + ", ".join(dlit(rnd(c, 53)) for c in ce) + "};")

TOP = """\
// Written by tests/tools/maths_constants.py: do not edit. Change the script
// and run it again; a test checks that it still writes this file.
//
// The constants of the quick exp, sin and cos (maths_kernel.h): the parts of
// pi/64 and ln2/128 for the argument reductions, the tables of sin(m pi/64)
// and 2^(j/128), and the minimax (Remez) coefficients of the polynomials on
// the remainders, each computed with 400 bits and rounded once.
#pragma once

#include <cstdint>

namespace maths::kernel {

// A value carried as head + tail. In the sine table the head has at most 32
// significant bits, so that its product with a 32-bit number is exact; the
// tails need no more than a double's precision. Doubles load much faster than
// extended values, so everything that fits in one is kept in one.
template <typename Head, typename Tail = Head>
struct Split {
  Head head;
  Tail tail;
};

"""

BOTTOM = """
}  // namespace maths::kernel
"""

text = TOP + re.sub(r"^constexpr ", "inline constexpr ", "\n".join(out), flags=re.M) + "\n" + BOTTOM


def main(args):
    if args == ["--check"]:
        try:
            with open(HEADER, encoding="utf-8", newline="") as f:
                old = f.read()
        except OSError as e:
            print(f"maths_constants.py: {e.strerror}: {HEADER}", file=sys.stderr)
            return 1
        if old == text:
            print(f"{os.path.normpath(HEADER)}: as the script writes it")
            return 0
        sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True),
                                                   "maths_tables.h", "as the script writes it"))
        print("maths_constants.py: maths_tables.h is not what the script writes", file=sys.stderr)
        return 1
    with open(HEADER + ".new", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(HEADER + ".new", HEADER)
    return 0


sys.exit(main(sys.argv[1:]))
