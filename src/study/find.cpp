// Newton's method for the parameters of a cycle's multiplier and of a
// landing on a cycle. The derivatives along an orbit z_0, z_1, ... of
// E(z) = c exp(z), where e_n = exp(z_n) and z_{n+1} = c e_n:
//   d z_{n+1} / dz_0   = z_{n+1} dz_n/dz_0             (E' = E)
//   d z_{n+1} / dc     = e_n + z_{n+1} dz_n/dc
//   d2 z_{n+1} / dz_0^2  = d z_{n+1}/dz_0 dz_n/dz_0 + z_{n+1} d2z_n/dz_0^2
//   d2 z_{n+1} / dz_0 dc = d z_{n+1}/dc  dz_n/dz_0 + z_{n+1} d2z_n/dz_0 dc
// from dz_0/dz_0 = 1 and the rest 0. See docs/arithmetic.md.
#include "study/find.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <vector>

namespace study {
namespace {

using Complex = std::complex<long double>;

bool finite(Complex v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

// The size a step is measured against: the value's, at least 1.
long double size_of(Complex v) { return std::fmax(1.0L, std::abs(v)); }

bool same(Complex a, Complex b) { return std::abs(a - b) <= same_point * size_of(a); }

// A step of Newton's method has converged where it is within the tolerance
// of the value's size; or, within 1e-10 of it, where it no longer shrinks
// (where the rounding of the orbit's points, not the method, sets the size
// of the step).
struct Convergence {
  long double last = INFINITY;
  bool done(long double step) {
    bool stalled = step <= 1e-10L && step > last / 4;
    last = step;
    return step <= newton_tolerance || stalled;
  }
};

// The multiplier R exp(2 pi i T) of a product kept as a mantissa and a power
// of two (a long cycle's product can leave even the extended format).
struct Product {
  Complex m = 1;
  int scale = 0;
  void times(Complex v) {
    m *= v;
    long double big = std::fmax(std::fabs(m.real()), std::fabs(m.imag()));
    if (big != 0 && std::isfinite(big)) {
      int e = std::ilogb(big);
      m = Complex(std::scalbn(m.real(), -e), std::scalbn(m.imag(), -e));
      scale += e;
    }
  }
};

void set_multiplier(Found& f, const Product& p) {
  f.r = (double)std::scalbn(std::abs(p.m), p.scale);
  double t = (double)(std::arg(p.m) / (2 * std::numbers::pi_v<long double>));
  // -0.5 and 0.5 are the same turn, as are -0 and 0: in (-0.5, 0.5].
  f.t = t <= -0.5 ? 0.5 : t == 0 ? 0.0 : t;
}

// The divisors of n below n, in increasing order.
std::vector<int> divisors_below(int n) {
  std::vector<int> d;
  for (int p = 1; p < n; p++)
    if (n % p == 0) d.push_back(p);
  return d;
}

// The orbit of z0 under c for steps steps (fewer where it leaves the
// doubles).
std::vector<Complex> orbit(Complex z0, Complex c, int steps) {
  std::vector<Complex> z{z0};
  for (int n = 0; n < steps; n++) {
    Complex next = c * std::exp(z.back());
    if (!finite(next)) break;
    z.push_back(next);
  }
  return z;
}

// The first point of the cycle: the point of the orbit of the start value
// under the seed after seed_steps steps, or sooner where it has come within
// same_point of the point P steps before, or the last before one of modulus
// beyond 64 (whose next point would leave the doubles soon).
Complex first_point(Complex z0, Complex c, int period) {
  std::vector<Complex> z{z0};
  for (int n = 0; n < seed_steps; n++) {
    Complex next = c * std::exp(z.back());
    if (!finite(next) || std::abs(next) > 64) break;
    z.push_back(next);
    if ((int)z.size() > period && same(z[z.size() - 1 - period], next)) break;
  }
  return z.back();
}

// The orbit of z under c for P steps with its derivatives: z_P, dz_P/dz,
// dz_P/dc, d2z_P/dz2 and d2z_P/dz dc.
struct Derivatives {
  Complex w, a, b, aa, ab;
};

Derivatives along(Complex z, Complex c, int period) {
  Derivatives d{z, 1, 0, 0, 0};
  for (int n = 0; n < period; n++) {
    Complex e = std::exp(d.w);
    Complex next = c * e;
    Complex a1 = next * d.a;
    Complex b1 = e + next * d.b;
    d.aa = a1 * d.a + next * d.aa;
    d.ab = b1 * d.a + next * d.ab;
    d.a = a1;
    d.b = b1;
    d.w = next;
  }
  return d;
}

// Newton's method on the pair (z, c) with E^P(z) = z and (E^P)'(z) = mu,
// from (z, c): true where it converged (z and c are then the solution),
// with the steps made; false also where ten steps in a row are none
// smaller than the smallest before (it has stalled). A step that does not make the equations' residue
// smaller is halved, up to 10 times, so that a seed far from the solution
// is not thrown off by the first steps.
bool newton_cycle(int period, Complex mu, Complex& z, Complex& c, int& steps) {
  Convergence convergence;
  // The residue of E^P(z) = z and of log((E^P)'(z) / mu) = 0 (the log of
  // the multiplier varies much as a linear function over a component).
  auto residue = [&](const Derivatives& d, Complex at) { return std::norm(d.w - at) + std::norm(std::log(d.a / mu)); };
  Derivatives d = along(z, c, period);
  long double smallest = INFINITY;
  int since = 0;
  for (steps = 1; steps <= newton_steps; steps++) {
    Complex f1 = d.w - z, f2 = std::log(d.a / mu);
    Complex a1 = d.a - (long double)1;
    Complex j21 = d.aa / d.a, j22 = d.ab / d.a;
    Complex det = a1 * j22 - d.b * j21;
    Complex dz = (f1 * j22 - d.b * f2) / det;
    Complex dc = (a1 * f2 - j21 * f1) / det;
    if (!finite(dz) || !finite(dc)) return false;
    long double before = residue(d, z);
    Derivatives next = along(z - dz, c - dc, period);
    for (int halved = 0; halved < 10 && !(residue(next, z - dz) <= before); halved++) {
      dz /= 2;
      dc /= 2;
      next = along(z - dz, c - dc, period);
    }
    z -= dz;
    c -= dc;
    d = next;
    if (!finite(z) || !finite(c)) return false;
    long double step = std::fmax(std::abs(dz) / size_of(z), std::abs(dc) / size_of(c));
    if (convergence.done(step)) return true;
    // Ten steps none smaller than the smallest before: it has stalled.
    if (step < smallest) smallest = step, since = 0;
    else if (++since == 10) return false;
  }
  steps = newton_steps;
  return false;
}

// The first p that divides P at which the orbit of z comes back to z
// (within same_point, or the closeness given), else P.
int period_of(const std::vector<Complex>& points, int period, long double closeness = same_point) {
  for (int p : divisors_below(period))
    if (std::abs(points[p] - points[0]) <= closeness * size_of(points[0])) return p;
  return period;
}

// Where the component of period P touches one of period p (a divisor), at
// its root the cycle of period P has merged with the cycle of period p,
// whose multiplier is then a root of unity of order P/p: there the pair of
// the cycle of period P is no regular solution, and Newton's method finds
// c only slowly, z hardly at all. Where it has come near such a cycle
// (within 1e-2), the root is the pair of that cycle of period p with the
// multiplier of that root of unity, a regular solution; true where it is
// found so.
bool merged_root(int period, Complex& z, Complex& c, int& steps) {
  std::vector<Complex> points = orbit(z, c, period);
  if ((int)points.size() <= period) return false;
  int p = period_of(points, period, 1e-2L);
  if (p == period) return false;
  int q = period / p;
  Complex mu = along(z, c, p).a;
  long double turns = std::arg(mu) / (2 * std::numbers::pi_v<long double>);
  long double j = std::nearbyint(turns * q);
  if (std::gcd((long long)j, (long long)q) != 1) return false;
  Complex unity = std::polar(1.0L, 2 * std::numbers::pi_v<long double> * j / q);
  if (std::abs(mu - unity) > 1e-3L) return false;
  Complex mz = z, mc = c;
  int more = 0;
  bool converged = newton_cycle(p, unity, mz, mc, more);
  steps += more;
  points = orbit(mz, mc, p);
  if (!converged || (int)points.size() <= p || period_of(points, p) != p) return false;
  z = mz;
  c = mc;
  return true;
}

// root and mu: the pair (z, c) with E^P(z) = z and (E^P)'(z) = mu, by
// Newton's method on both at once, from the seed c and the point of the
// orbit of the start value under it (first_point).
Found find_cycle(const Goal& goal, Complex z0, Complex c) {
  Found f;
  const int period = goal.period;
  const Complex mu = std::polar((long double)goal.r, 2 * std::numbers::pi_v<long double> * goal.t);
  Complex z = first_point(z0, c, period);
  bool converged = newton_cycle(period, mu, z, c, f.steps);
  // A root, where the method stalls near a cycle of a lower period or
  // converges near one, may be where the two cycles merge.
  bool merged = goal.r == 1 && goal.t == 0 && finite(z) && finite(c) && merged_root(period, z, c, f.steps);
  if (!converged && !merged) return f;
  f.cx = (double)c.real();
  f.cy = (double)c.imag();
  f.zx = (double)z.real();
  f.zy = (double)z.imag();
  if (!std::isfinite(f.cx) || !std::isfinite(f.cy) || !std::isfinite(f.zx) || !std::isfinite(f.zy)) return f;
  std::vector<Complex> points = orbit(z, c, period);
  if ((int)points.size() <= period) return f;
  // The period it has; at a root where two cycles merged, P, the multiplier
  // that of P steps round the cycle of the lower period.
  f.period = merged ? period : period_of(points, period);
  Product m;
  for (int n = 1; n <= f.period; n++) m.times(points[n]);
  set_multiplier(f, m);
  f.outcome = f.period < period ? Outcome::lower_period : Outcome::found;
  return f;
}

// misiurewicz: c with E^{Q+P}(z0) = E^Q(z0), by Newton's method on that
// difference divided by those of the landings of a lower preperiod
// (E^{Q-1+P}(z0) - E^{Q-1}(z0)) and of lower periods (E^{Q+p}(z0) -
// E^Q(z0), p = P / a prime), so that the method is driven away from them:
// the step is 1 / (G'/G - sum of D'/D).
Found find_landing(const Goal& goal, Complex z0, Complex c) {
  Found f;
  const int q = goal.preperiod, period = goal.period;
  const int steps = q + period;
  std::vector<std::pair<int, int>> lower;  // (preperiod, period) of each divisor
  if (q > 0) lower.push_back({q - 1, period});
  for (int p : divisors_below(period)) {
    bool prime_quotient = true;
    for (int d = 2; d * d <= period / p && prime_quotient; d++) prime_quotient = (period / p) % d != 0;
    if (prime_quotient) lower.push_back({q, p});
  }
  std::vector<Complex> z(steps + 1), b(steps + 1);
  Convergence convergence;
  bool converged = false;
  for (f.steps = 1; f.steps <= newton_steps && !converged; f.steps++) {
    z[0] = z0;
    b[0] = 0;
    for (int n = 0; n < steps; n++) {
      Complex e = std::exp(z[n]);
      z[n + 1] = c * e;
      b[n + 1] = e + z[n + 1] * b[n];
    }
    Complex g = z[steps] - z[q];
    if (g == Complex(0)) {
      converged = true;
      continue;
    }
    Complex s = (b[steps] - b[q]) / g;
    for (auto [dq, dp] : lower) {
      Complex d = z[dq + dp] - z[dq];
      if (d != Complex(0)) s -= (b[dq + dp] - b[dq]) / d;
    }
    Complex dc = (long double)1 / s;
    c -= dc;
    if (!finite(c) || !finite(dc)) return f;
    converged = convergence.done(std::abs(dc) / size_of(c));
  }
  f.steps--;
  if (!converged) return f;
  f.cx = (double)c.real();
  f.cy = (double)c.imag();
  if (!std::isfinite(f.cx) || !std::isfinite(f.cy)) return f;
  // The preperiod and the period it has: the first landing, at the lowest
  // preperiod, then the lowest period that divides P.
  std::vector<Complex> points = orbit(z0, c, steps);
  if ((int)points.size() <= steps) return f;
  std::vector<int> periods = divisors_below(period);
  periods.push_back(period);
  for (int k = 0; k <= q && f.period == 0; k++)
    for (int p : periods)
      if (same(points[k], points[k + p])) {
        f.preperiod = k;
        f.period = p;
        break;
      }
  if (f.period == 0) return f;  // converged, but to no landing
  f.zx = (double)points[f.preperiod].real();
  f.zy = (double)points[f.preperiod].imag();
  Product m;
  for (int n = 1; n <= f.period; n++) m.times(points[f.preperiod + n]);
  set_multiplier(f, m);
  f.outcome = f.preperiod < q ? Outcome::lower_preperiod : f.period < period ? Outcome::lower_period : Outcome::found;
  return f;
}

}  // namespace

Found find(const Goal& goal, double xs, double ys, double seed_x, double seed_y) {
  Complex z0(xs, ys), c(seed_x, seed_y);
  return goal.kind == Kind::misiurewicz ? find_landing(goal, z0, c) : find_cycle(goal, z0, c);
}

std::string found_line(double cx, double cy) {
  char line[80];
  std::snprintf(line, sizeof line, "found c %.17g %.17g\n", cx, cy);
  return line;
}

std::string found_text(const Found& f) {
  char line[160];
  std::snprintf(line, sizeof line, "cycle %d z %.17g %.17g multiplier %.17g %.17g\n", f.period, f.zx, f.zy, f.r, f.t);
  return found_line(f.cx, f.cy) + line;
}

std::string failure_text(const Goal& goal, const Found& f) {
  char c[80];
  std::snprintf(c, sizeof c, " (c %.17g %.17g)", f.cx, f.cy);
  switch (f.outcome) {
    case Outcome::found: break;
    case Outcome::diverged:
      return "Newton's method did not converge from the seed within " + std::to_string(newton_steps) + " steps";
    case Outcome::lower_period:
      return "Newton's method converged to a cycle of period " + std::to_string(f.period) + ", not " +
             std::to_string(goal.period) + c;
    case Outcome::lower_preperiod:
      return "Newton's method converged to a landing after " + std::to_string(f.preperiod) + " steps, not " +
             std::to_string(goal.preperiod) + c;
  }
  return "";
}

}  // namespace study
