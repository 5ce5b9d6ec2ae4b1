// Handing a model to HiGHS through its C API (its C++ one is built for another string ABI), and running it.
#pragma once

#include <CoinPackedMatrix.hpp>
#include <interfaces/highs_c_api.h>

namespace qvx::engine {

// Passes: minimise obj'x subject to rowLb <= Ax <= rowUb, colLb <= x <= colUb, with A given by columns (gaps
// allowed) and sides beyond 1e30 taken as infinite. integrality is null for an LP.
HighsInt passHighsModel(void* h, const CoinPackedMatrix& byCol, const double* colLb, const double* colUb,
                        const double* obj, const double* rowLb, const double* rowUb, const HighsInt* integrality);

// Whether HiGHS takes the model as Coin's engines do: it reads sides from 1e20 on as infinite, drops matrix
// entries below 1e-9 and refuses those beyond 1e15.
bool highsReadsAsGiven(const CoinPackedMatrix& byCol, const double* colLb, const double* colUb, const double* rowLb,
                       const double* rowUb);

// Highs_run on a solve that uses the given number of threads.
HighsInt runHighs(void* h, int threads);

}  // namespace qvx::engine
