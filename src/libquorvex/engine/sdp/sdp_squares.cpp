#include "engine/sdp/sdp_squares.hpp"

#include <algorithm>
#include <cmath>

namespace qvx::engine {

namespace {

// The symmetric S with x'Sx = sum c * x_i * x_j, dense over the columns the terms mention.
struct Dense {
  int n = 0;
  std::vector<Index> support;  // model column of each local index, ascending
  std::vector<double> a;       // n * n
  double& at(int i, int j) { return a[static_cast<std::size_t>(i) * n + j]; }
  double at(int i, int j) const { return a[static_cast<std::size_t>(i) * n + j]; }
};

Dense denseForm(const QuadTerms& t) {
  Dense s;
  s.support.assign(t.row.begin(), t.row.end());
  s.support.insert(s.support.end(), t.col.begin(), t.col.end());
  std::sort(s.support.begin(), s.support.end());
  s.support.erase(std::unique(s.support.begin(), s.support.end()), s.support.end());
  s.n = static_cast<int>(s.support.size());
  s.a.assign(static_cast<std::size_t>(s.n) * s.n, 0.0);
  auto local = [&](Index j) {
    return static_cast<int>(std::lower_bound(s.support.begin(), s.support.end(), j) - s.support.begin());
  };
  for (std::size_t k = 0; k < t.size(); ++k) {
    const int i = local(t.row[k]), j = local(t.col[k]);
    if (i == j) {
      s.at(i, i) += t.val[k];
    } else {
      s.at(i, j) += 0.5 * t.val[k];
      s.at(j, i) += 0.5 * t.val[k];
    }
  }
  return s;
}

double largest(const Dense& s) {
  double m = 0.0;
  for (double v : s.a) m = std::max(m, std::fabs(v));
  return std::max(m, 1e-300);
}

// Pivoted Cholesky of the principal submatrix on keep: appends one square per pivot. Stops when the largest
// diagonal left is negligible; what remains must then vanish for the matrix to be positive semidefinite.
bool choleskySquares(const Dense& s, std::vector<char> left, std::vector<SparseVec>& squares) {
  const int n = s.n;
  const double scale = largest(s);
  const double pivotTol = 1e-11 * scale, negativeTol = 1e-9 * scale, offTol = 1e-7 * scale;
  Dense w = s;
  std::vector<double> l(n);
  for (;;) {
    int p = -1;
    double best = pivotTol;
    for (int i = 0; i < n; ++i)
      if (left[i] && w.at(i, i) > best) best = w.at(p = i, i);
    if (p < 0) break;
    const double root = std::sqrt(best);
    SparseVec f;
    for (int i = 0; i < n; ++i) {
      l[i] = left[i] ? w.at(i, p) / root : 0.0;
      if (std::fabs(l[i]) <= 1e-15 * root) l[i] = 0.0;
      if (l[i] != 0.0) {
        f.ind.push_back(s.support[i]);
        f.val.push_back(l[i]);
      }
    }
    left[p] = 0;
    for (int i = 0; i < n; ++i) {
      if (!left[i] || l[i] == 0.0) continue;
      for (int j = 0; j < n; ++j)
        if (left[j]) w.at(i, j) -= l[i] * l[j];
    }
    squares.push_back(std::move(f));
  }
  for (int i = 0; i < n; ++i) {
    if (!left[i]) continue;
    if (w.at(i, i) < -negativeTol) return false;
    for (int j = 0; j < n; ++j)
      if (j != i && left[j] && std::fabs(w.at(i, j)) > offTol) return false;
  }
  return true;
}

int offDiagonals(const Dense& s, int i, int& partner) {
  int count = 0;
  for (int j = 0; j < s.n; ++j)
    if (j != i && s.at(i, j) != 0.0) ++count, partner = j;
  return count;
}

// +1 or -1 when the bounds of column j fix its sign, 0 when it can take both.
double signOf(Index j, const std::vector<double>& lb, const std::vector<double>& ub) {
  if (lb[j] >= 0.0) return 1.0;
  if (ub[j] <= 0.0) return -1.0;
  return 0.0;
}

}  // namespace

std::string convexSquares(const QuadTerms& terms, SquareSum& out) {
  const Dense s = denseForm(terms);
  if (choleskySquares(s, std::vector<char>(s.n, 1), out.squares)) return {};
  return "is not convex (its matrix is not positive semidefinite)";
}

std::string coneSquares(const QuadTerms& terms, const std::vector<double>& lb, const std::vector<double>& ub,
                        SquareSum& out) {
  const Dense s = denseForm(terms);
  std::vector<char> rest(s.n, 1);
  if (choleskySquares(s, rest, out.squares)) return {};
  out.squares.clear();
  const char* notConvex = "is not convex (neither a positive semidefinite form nor a second-order cone)";
  int head = -1, second = -1, heads = 0;
  for (int i = 0; i < s.n; ++i) {
    int partner = -1;
    const int off = offDiagonals(s, i, partner);
    if (s.at(i, i) < 0.0 && off == 0) {
      head = i, second = -1, ++heads;
    } else if (s.at(i, i) == 0.0 && off == 1 && i < partner && s.at(i, partner) < 0.0 && s.at(partner, partner) == 0.0) {
      int back = -1;
      if (offDiagonals(s, partner, back) == 1) head = i, second = partner, ++heads;
    }
  }
  if (heads != 1) return notConvex;
  rest[head] = 0;
  if (second >= 0) rest[second] = 0;
  if (!choleskySquares(s, rest, out.squares)) return notConvex;

  const Index h = s.support[head];
  double sign = signOf(h, lb, ub);
  if (second >= 0 && signOf(s.support[second], lb, ub) != sign) sign = 0.0;
  if (sign == 0.0) return "is not convex (a cone whose head variable is not bounded to one sign)";
  out.divisorConst = 0.0;
  if (second < 0) {
    // ||Fx||^2 <= a x_h^2:  sum (f'x)^2 / (sqrt(a) t) <= sqrt(a) t with t = sign * x_h >= 0.
    const double w = std::sqrt(-s.at(head, head));
    out.divisor = {{h}, {sign * w}};
    out.extra = {{h}, {-sign * w}};
  } else {
    // ||Fx||^2 <= 2c x_h x_g:  sum (f'x)^2 / (2c t) <= u with t = sign * x_h, u = sign * x_g.
    const double c = -s.at(head, second);
    out.divisor = {{h}, {2.0 * c * sign}};
    out.extra = {{s.support[second]}, {-sign}};
  }
  return {};
}

}  // namespace qvx::engine
