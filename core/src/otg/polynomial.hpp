// Real roots of a residual that is a polynomial of known degree (at most 6)
// in its variable on an interval, without a general root finder.
//
// The polynomial is known through its values at d + 1 equally spaced points;
// they give its Bernstein coefficients on the interval (a fixed matrix per
// degree). Descartes' rule on those coefficients bounds the number of roots:
// none ends the search at once (most pieces), one is refined on the true
// residual by a bracketed secant (Illinois), more split the interval in two
// (de Casteljau) until each part holds at most one.
//
// A residual with one square root (a velocity transfer without acceleration
// plateau has its peak acceleration as the root of a polynomial) is made
// polynomial by multiplying both of its branches; a root of the product is
// kept only where the true branch changes sign.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace tavrin::otg::detail {

inline constexpr int max_degree = 6;

//! Samples at u = k/d (k = 0..d) to Bernstein coefficients on [0, 1].
struct BernsteinMatrices {
    double m[max_degree + 1][max_degree + 1][max_degree + 1]{};
    BernsteinMatrices() {
        for (int d = 1; d <= max_degree; ++d) {
            // Basis values at the nodes, inverted by Gauss-Jordan.
            double b[max_degree + 1][2 * (max_degree + 1)]{};
            for (int k = 0; k <= d; ++k) {
                const double u = static_cast<double>(k) / d;
                for (int i = 0; i <= d; ++i) {
                    double binom = 1.0;
                    for (int r = 0; r < i; ++r) binom = binom * (d - r) / (r + 1);
                    b[k][i] = binom * std::pow(u, i) * std::pow(1.0 - u, d - i);
                }
                b[k][d + 1 + k] = 1.0;
            }
            const int w = 2 * (d + 1);
            for (int c = 0; c <= d; ++c) {
                int pivot = c;
                for (int r = c + 1; r <= d; ++r)
                    if (std::abs(b[r][c]) > std::abs(b[pivot][c])) pivot = r;
                for (int x = 0; x < w; ++x) std::swap(b[c][x], b[pivot][x]);
                const double inv = 1.0 / b[c][c];
                for (int x = 0; x < w; ++x) b[c][x] *= inv;
                for (int r = 0; r <= d; ++r) {
                    if (r == c || b[r][c] == 0.0) continue;
                    const double f = b[r][c];
                    for (int x = 0; x < w; ++x) b[r][x] -= f * b[c][x];
                }
            }
            for (int i = 0; i <= d; ++i)
                for (int k = 0; k <= d; ++k) m[d][i][k] = b[i][d + 1 + k];
        }
    }
};

inline const BernsteinMatrices& bernstein_matrices() {
    static const BernsteinMatrices matrices;
    return matrices;
}

//! Up to `capacity` values, no allocation.
template <std::size_t capacity>
struct SmallSet {
    std::array<double, capacity> values{};
    std::size_t size{0};
    void push(double x) {
        if (size < capacity) values[size++] = x;
    }
    const double* begin() const { return values.data(); }
    const double* end() const { return values.data() + size; }
};

using Roots = SmallSet<24>;

//! The polynomial with Bernstein coefficients b (of `degree`) at t in [0, 1].
inline double bernstein_value(const double* b, int degree, double t) {
    double work[max_degree + 1];
    for (int i = 0; i <= degree; ++i) work[i] = b[i];
    for (int r = 1; r <= degree; ++r)
        for (int i = 0; i + r <= degree; ++i) work[i] = work[i] + t * (work[i + 1] - work[i]);
    return work[0];
}

//! Root of f on [lo, hi] where f(lo) = flo and f(hi) = fhi differ in sign.
template <class F>
double refine_root(F&& f, double lo, double hi, double flo, double fhi) {
    int side = 0;
    double x = lo;
    for (int it = 0; it < 80; ++it) {
        x = (lo * fhi - hi * flo) / (fhi - flo);
        if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
        const double fx = f(x);
        if (fx == 0.0) return x;
        if ((fx < 0.0) == (flo < 0.0)) {
            lo = x;
            flo = fx;
            if (side == -1) fhi *= 0.5;
            side = -1;
        } else {
            hi = x;
            fhi = fx;
            if (side == 1) flo *= 0.5;
            side = 1;
        }
        if (hi - lo <= 4e-16 * (std::abs(lo) + std::abs(hi)) || hi - lo <= 1e-300) break;
    }
    return std::abs(flo) < std::abs(fhi) ? lo : hi;
}

//! Roots of `branch` (the true residual) on [s0, s1] (s0 may exceed s1).
//! `product(s, plus)` returns the polynomial residual (the product of both
//! branches, or the residual itself when it has no square root) and sets
//! `plus` to the true branch's value. `degree` bounds the polynomial's
//! degree, `scale` the size of the branch's values.
//! `ends` (optional, for a residual without square root): its values at s0
//! and s1, NaN where not known yet; filled in on return. Neighbouring pieces
//! share their ends (the residual is continuous where its formula changes).
template <class Product, class Branch>
void polynomial_roots(Product&& product, Branch&& branch, double s0, double s1, int degree, double scale,
                      Roots& roots, double* ends = nullptr) {
    const auto& matrices = bernstein_matrices();
    double samples[max_degree + 1], plus[max_degree + 1];
    for (int k = 0; k <= degree; ++k) {
        const bool end = k == 0 || k == degree;
        double* known = ends && end ? &ends[k == 0 ? 0 : 1] : nullptr;
        if (known && !std::isnan(*known)) {
            samples[k] = plus[k] = *known;
            continue;
        }
        const double s = k == degree ? s1 : s0 + (s1 - s0) * k / degree;
        samples[k] = product(s, plus[k]);
        if (known) *known = plus[k];
    }
    // A root at an end of the interval (a profile at a change of shape).
    const double tiny = 1e-13 * scale;
    if (std::abs(plus[0]) <= tiny) roots.push(s0);
    if (std::abs(plus[degree]) <= tiny) roots.push(s1);

    struct Part {
        double b[max_degree + 1];
        double u0, u1;
        double f0, f1;  // the true branch at the ends
        int depth;
    };
    Part stack[32];
    int top = 0;
    Part& whole = stack[top++];
    double largest = 0.0;
    for (int i = 0; i <= degree; ++i) {
        double sum = 0.0;
        for (int k = 0; k <= degree; ++k) sum += matrices.m[degree][i][k] * samples[k];
        whole.b[i] = sum;
        largest = std::max(largest, std::abs(sum));
    }
    whole.u0 = 0.0;
    whole.u1 = 1.0;
    whole.f0 = plus[0];
    whole.f1 = plus[degree];
    whole.depth = 0;
    const double zero = 1e-15 * largest;
    auto at = [&](double u) { return s0 + (s1 - s0) * u; };
    while (top > 0) {
        const Part part = stack[--top];
        int changes = 0;
        double last = 0.0;
        for (int i = 0; i <= degree; ++i) {
            const double c = part.b[i];
            if (std::abs(c) <= zero) continue;
            if (last != 0.0 && (c < 0.0) != (last < 0.0)) ++changes;
            last = c;
        }
        const double f0 = part.f0, f1 = part.f1;
        const bool bracket = std::abs(f0) > tiny && std::abs(f1) > tiny && (f0 < 0.0) != (f1 < 0.0);
        // Roots of both branches close together may hide in the rounding of
        // the coefficients; the true branch's change of sign does not.
        if (changes == 0 && !bracket) continue;
        if (changes <= 1 || part.depth >= 24 || top + 2 > 32) {
            if (bracket) {
                const double x0 = at(part.u0), x1 = at(part.u1);
                const double lo = std::min(x0, x1), hi = std::max(x0, x1);
                const double flo = x0 < x1 ? f0 : f1, fhi = x0 < x1 ? f1 : f0;
                // The polynomial's root first (cheap to evaluate), then a
                // bracket around it on the true residual: a few steps
                // instead of many from the whole part.
                double root = std::nan("");
                const double b0 = part.b[0], b1 = part.b[degree];
                if (changes == 1 && b0 != 0.0 && b1 != 0.0 && (b0 < 0.0) != (b1 < 0.0)) {
                    auto poly = [&](double t) { return bernstein_value(part.b, degree, t); };
                    const double t = refine_root(poly, 0.0, 1.0, b0, b1);
                    const double guess = at(part.u0 + t * (part.u1 - part.u0));
                    const double h = 1e-9 * (hi - lo);
                    const double a = std::max(lo, guess - h), b = std::min(hi, guess + h);
                    const double fa = a == lo ? flo : branch(a), fb = b == hi ? fhi : branch(b);
                    if (fa == 0.0) root = a;
                    else if (fb == 0.0) root = b;
                    else if ((fa < 0.0) != (fb < 0.0) && (fa < 0.0) == (flo < 0.0)) root = refine_root(branch, a, b, fa, fb);
                }
                roots.push(std::isnan(root) ? refine_root(branch, lo, hi, flo, fhi) : root);
            } else if (changes > 1) {
                // A (nearly) double root: the profile check decides.
                roots.push(at(0.5 * (part.u0 + part.u1)));
            }
            continue;
        }
        // Split at the middle (de Casteljau).
        Part left, right;
        double work[max_degree + 1];
        for (int i = 0; i <= degree; ++i) work[i] = part.b[i];
        for (int r = 0; r <= degree; ++r) {
            left.b[r] = work[0];
            right.b[degree - r] = work[degree - r];
            for (int i = 0; i < degree - r; ++i) work[i] = 0.5 * (work[i] + work[i + 1]);
        }
        const double um = 0.5 * (part.u0 + part.u1);
        const double fm = branch(at(um));
        if (std::abs(fm) <= tiny) roots.push(at(um));
        left.u0 = part.u0;
        left.u1 = um;
        left.f0 = part.f0;
        left.f1 = fm;
        right.u0 = um;
        right.u1 = part.u1;
        right.f0 = fm;
        right.f1 = part.f1;
        left.depth = right.depth = part.depth + 1;
        stack[top++] = right;
        stack[top++] = left;
    }
}

}  // namespace tavrin::otg::detail
