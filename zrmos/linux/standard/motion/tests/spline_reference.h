// The clamped cubic spline of the tests, written out independently of the controller: the
// dense clamped system solved by Gaussian elimination, and its evaluation.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace zmu::motion::test {

// Dense Gaussian elimination with partial pivoting.
inline std::vector<double> Solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[piv][c])) piv = r;
        std::swap(a[c], a[piv]);
        std::swap(b[c], b[piv]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double s = b[r];
        for (std::size_t k = r + 1; k < n; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return x;
}

// Second derivatives of the clamped spline through (t, y) with end slopes s0 and s1: the system
// h(j−1)·M(j−1) + 2(h(j−1) + h(j))·M(j) + h(j)·M(j+1) = 6(Δ(j)/h(j) − Δ(j−1)/h(j−1)) with the rows
// of the clamped ends, written out densely and solved by Gaussian elimination.
inline std::vector<double> ClampedM(const std::vector<double>& t, const std::vector<double>& y,
                                    double s0, double s1) {
    const std::size_t n = t.size();
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    std::vector<double> b(n, 0.0);
    auto h = [&](std::size_t j) { return t[j + 1] - t[j]; };
    auto slope = [&](std::size_t j) { return (y[j + 1] - y[j]) / h(j); };
    a[0][0] = 2 * h(0);
    a[0][1] = h(0);
    b[0] = 6 * (slope(0) - s0);
    for (std::size_t j = 1; j + 1 < n; ++j) {
        a[j][j - 1] = h(j - 1);
        a[j][j] = 2 * (h(j - 1) + h(j));
        a[j][j + 1] = h(j);
        b[j] = 6 * (slope(j) - slope(j - 1));
    }
    a[n - 1][n - 2] = h(n - 2);
    a[n - 1][n - 1] = 2 * h(n - 2);
    b[n - 1] = 6 * (s1 - slope(n - 2));
    return Solve(a, b);
}

// The clamped spline of the test at parameter u (pieces over t with second derivatives m).
inline double Evaluate(const std::vector<double>& t, const std::vector<double>& y,
                       const std::vector<double>& m, double u) {
    std::size_t j = 0;
    while (j + 2 < t.size() && u > t[j + 1]) ++j;
    const double h = t[j + 1] - t[j];
    const double a = t[j + 1] - u, b = u - t[j];
    return (m[j] * a * a * a + m[j + 1] * b * b * b) / (6 * h) + (y[j] / h - m[j] * h / 6) * a +
           (y[j + 1] / h - m[j + 1] * h / 6) * b;
}

}  // namespace zmu::motion::test
