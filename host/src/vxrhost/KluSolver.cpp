// KLU (SuiteSparse) behind the host's solver interface: the symbolic
// analysis (block triangular form, fill-reducing order) once per pattern,
// klu_refactor with the pivot order of the last fresh factorisation while
// its pivots hold, klu_factor afresh when they do not.
#include "vxrhost/Circuit.h"
#include "vxrhost/SparseSolver.h"

#include <klu.h>

#include <complex>
#include <string>
#include <type_traits>

namespace vxr {

namespace {

// A refactorisation is kept while its reciprocal pivot growth stays above
// this fraction of the last fresh factorisation's.
constexpr double kGrowthLoss = 1e-3;
// A fresh factor with more than this many times the entries its order's
// analysis estimated (pivoting undid the fill-reducing order) is tried once
// in a column order, which bounds the fill whatever rows the pivots take.
constexpr double kPivotFill = 4.0;

template <class T> struct Klu;
template <> struct Klu<double> {
    static double* data(double* v) { return v; }
    static klu_numeric* factor(int* p, int* i, double* x, klu_symbolic* s, klu_common* c) { return klu_factor(p, i, x, s, c); }
    static int refactor(int* p, int* i, double* x, klu_symbolic* s, klu_numeric* n, klu_common* c) {
        return klu_refactor(p, i, x, s, n, c);
    }
    static int rgrowth(int* p, int* i, double* x, klu_symbolic* s, klu_numeric* n, klu_common* c) {
        return klu_rgrowth(p, i, x, s, n, c);
    }
    static int solve(klu_symbolic* s, klu_numeric* n, int dim, double* b, klu_common* c) { return klu_solve(s, n, dim, 1, b, c); }
    static double pivot(const klu_numeric* n, int k) { return std::abs(static_cast<const double*>(n->Udiag)[k]); }
    // Where U's off-diagonal entries of column k sit in its block's LUbx:
    // behind the column's row indices, padded to whole entries.
    static const double* upperEntries(const klu_numeric* n, const void* block, int k) {
        const int units = (n->Ulen[k] * static_cast<int>(sizeof(int)) + static_cast<int>(sizeof(double)) - 1) /
                          static_cast<int>(sizeof(double));
        return static_cast<const double*>(block) + n->Uip[k] + units;
    }
};
template <> struct Klu<std::complex<double>> {
    // std::complex<double> is laid out as KLU's (real, imaginary) pairs.
    static double* data(std::complex<double>* v) { return reinterpret_cast<double*>(v); }
    static klu_numeric* factor(int* p, int* i, double* x, klu_symbolic* s, klu_common* c) { return klu_z_factor(p, i, x, s, c); }
    static int refactor(int* p, int* i, double* x, klu_symbolic* s, klu_numeric* n, klu_common* c) {
        return klu_z_refactor(p, i, x, s, n, c);
    }
    static int rgrowth(int* p, int* i, double* x, klu_symbolic* s, klu_numeric* n, klu_common* c) {
        return klu_z_rgrowth(p, i, x, s, n, c);
    }
    static int solve(klu_symbolic* s, klu_numeric* n, int dim, double* b, klu_common* c) {
        return klu_z_solve(s, n, dim, 1, b, c);
    }
    static double pivot(const klu_numeric* n, int k) {
        const double* d = static_cast<const double*>(n->Udiag);
        return std::abs(std::complex<double>(d[2 * k], d[2 * k + 1]));
    }
};

template <class T> class KluSolver final : public LinearSolver<T> {
    using K = Klu<T>;

public:
    KluSolver() {
        klu_defaults(&common_);
        common_.scale = -1;           // the rows come scaled; the pattern is checked once, by klu_analyze
        // Partial pivoting, as the dense LU: the largest entry of the column,
        // the diagonal where it ties. A diagonal preference saves little fill
        // here and rounds the solutions several digits worse.
        common_.tol = 1.0;
        common_.halt_if_singular = 1; // a singular matrix is named by the caller
    }
    ~KluSolver() override { release(); }
    KluSolver(const KluSolver&) = delete;
    KluSolver& operator=(const KluSolver&) = delete;

    void analyze(const CompressedPattern& p) override {
        release();
        n_ = p.n;
        colStart_ = p.colStart;
        rowIndex_ = p.rowIndex;
        orderChecked_ = false;
        symbolic_ = analyzeWith(kMinimumDegree);
        if (!symbolic_) throw SimError("KLU: symbolic analysis failed (status " + std::to_string(common_.status) + ")");
    }

    int factor(const T* values, const double* colMax) override {
        // KLU reads the values through a non-const pointer and leaves them.
        double* x = K::data(const_cast<T*>(values));
        // The unknowns' own order served the last matrix only.
        if (naturalNumeric_) klu_free_numeric(&naturalNumeric_, &common_);
        if (numeric_) {
            // The last pivot order, while no pivot vanishes and none grows far
            // beyond a fresh factorisation's.
            if (K::refactor(colStart_.data(), rowIndex_.data(), x, symbolic_, numeric_, &common_) &&
                common_.status == KLU_OK && vanishingPivot(colMax) < 0 &&
                growth(x, colMax) >= kGrowthLoss * freshGrowth_)
                return -1;
            klu_free_numeric(&numeric_, &common_);
        }
        numeric_ = K::factor(colStart_.data(), rowIndex_.data(), x, symbolic_, &common_);
        if (!numeric_) {
            if (common_.status != KLU_SINGULAR)
                throw SimError("KLU: factorisation failed (status " + std::to_string(common_.status) + ")");
            const int k = common_.singular_col >= 0 && common_.singular_col < n_ ? common_.singular_col : 0;
            return factorNaturalOr(x, colMax, k);
        }
        if (!orderChecked_) tryColumnOrder(x);
        if (const int k = vanishingPivot(colMax); k >= 0) {
            klu_free_numeric(&numeric_, &common_);
            return factorNaturalOr(x, colMax, k);
        }
        noteBlockColumns();
        freshGrowth_ = growth(x, colMax);
        return -1;
    }

    void solve(T* b) override {
        const bool natural = naturalNumeric_ != nullptr;
        if (!K::solve(natural ? naturalSymbolic_ : symbolic_, natural ? naturalNumeric_ : numeric_, n_, K::data(b),
                      &common_))
            throw SimError("KLU: solve failed (status " + std::to_string(common_.status) + ")");
    }
    bool tookOwnOrder() const override { return naturalNumeric_ != nullptr; }
    long factorEntries() const override {
        const bool natural = naturalNumeric_ != nullptr;
        const klu_symbolic* s = natural ? naturalSymbolic_ : symbolic_;
        const klu_numeric* num = natural ? naturalNumeric_ : numeric_;
        return num ? static_cast<long>(num->lnz) + num->unz + s->nzoff : 0;
    }

private:
    // KLU's orderings: AMD on A + A', COLAMD on A.
    static constexpr int kMinimumDegree = 0, kColumnMinimumDegree = 1;
    klu_symbolic* analyzeWith(int ordering) {
        common_.ordering = ordering;
        klu_symbolic* s = klu_analyze(n_, colStart_.data(), rowIndex_.data(), &common_);
        common_.ordering = kMinimumDegree;
        return s;
    }
    // A minimum degree order of A + A' can fill far more under partial
    // pivoting than its analysis estimates where many devices share a few
    // nodes (dies in parallel); the column order is kept where its factor is
    // smaller.
    void tryColumnOrder(double* x) {
        orderChecked_ = true;
        const double fill = static_cast<double>(numeric_->lnz) + numeric_->unz;
        if (fill <= kPivotFill * (symbolic_->lnz + symbolic_->unz)) return;
        klu_symbolic* columns = analyzeWith(kColumnMinimumDegree);
        if (!columns) return;
        klu_numeric* num = K::factor(colStart_.data(), rowIndex_.data(), x, columns, &common_);
        if (num && static_cast<double>(num->lnz) + num->unz < fill) {
            klu_free_numeric(&numeric_, &common_);
            klu_free_symbolic(&symbolic_, &common_);
            numeric_ = num;
            symbolic_ = columns;
            return;
        }
        if (num) klu_free_numeric(&num, &common_);
        klu_free_symbolic(&columns, &common_);
    }

    // The reciprocal pivot growth of the factorisation standing (KLU's: the
    // least, over the columns of the blocks of more than one column, of the
    // column's largest entry within its block over the largest of U's
    // column), 0 where it cannot be had.
    double growth(double* x, const double* colMax) {
        if constexpr (std::is_same_v<T, double>) {
            if (!numeric_->Rs) return growthFromFactors(x, colMax); // rows not scaled inside KLU
        }
        return K::rgrowth(colStart_.data(), rowIndex_.data(), x, symbolic_, numeric_, &common_) ? common_.rgrowth : 0.0;
    }
    // The same numbers as klu_rgrowth, without its pass over every entry of
    // the matrix: a column whose entries all lie in its block takes its
    // largest entry from colMax, as the rows' scaling found it, and U's
    // columns are read from the factors' own storage.
    double growthFromFactors(const double* x, const double* colMax) const {
        const int* R = symbolic_->R;
        const int* Q = symbolic_->Q;
        const int* Pinv = numeric_->Pinv;
        const int* Ulen = numeric_->Ulen;
        const double* Udiag = static_cast<const double*>(numeric_->Udiag);
        const char* inBlock = inBlock_.data();
        double growth = 1.0;
        for (int b = 0; b < symbolic_->nblocks; ++b) {
            const int k1 = R[b], k2 = R[b + 1];
            if (k2 - k1 == 1) continue;
            const void* block = numeric_->LUbx[b];
            double least = 1.0;
            for (int k = k1; k < k2; ++k) {
                const int c = Q[k];
                double largestA = 0.0;
                if (inBlock[k]) {
                    largestA = colMax[c];
                } else {
                    for (int p = colStart_[c]; p < colStart_[c + 1]; ++p)
                        if (Pinv[rowIndex_[p]] >= k1 && std::abs(x[p]) > largestA) largestA = std::abs(x[p]);
                }
                const double* u = K::upperEntries(numeric_, block, k);
                double largestU = 0.0;
                for (int t = 0, len = Ulen[k]; t < len; ++t)
                    if (std::abs(u[t]) > largestU) largestU = std::abs(u[t]);
                if (std::abs(Udiag[k]) > largestU) largestU = std::abs(Udiag[k]);
                if (largestU == 0.0) continue;
                const double r = largestA / largestU;
                if (r < least) least = r;
            }
            if (least < growth) growth = least;
        }
        return growth;
    }
    // Per pivot: whether its column's entries all lie in its block (where
    // the pivot rows of a fresh factorisation put them).
    void noteBlockColumns() {
        inBlock_.assign(n_, 1);
        const int* R = symbolic_->R;
        for (int b = 0; b < symbolic_->nblocks; ++b)
            for (int k = R[b]; k < R[b + 1]; ++k) {
                const int c = symbolic_->Q[k];
                for (int p = colStart_[c]; p < colStart_[c + 1]; ++p)
                    if (numeric_->Pinv[rowIndex_[p]] < R[b]) inBlock_[k] = 0;
            }
    }
    // The column of the first pivot, in elimination order, that vanishes.
    int vanishingPivot(const double* colMax) const { return vanishingPivot(symbolic_, numeric_, colMax); }
    int vanishingPivot(const klu_symbolic* s, const klu_numeric* num, const double* colMax) const {
        for (int k = 0; k < n_; ++k) {
            const int c = s->Q[k];
            if (!(K::pivot(num, k) > kVanishingPivot * colMax[c])) return c;
        }
        return -1;
    }
    // A pivot that vanishes in the fill-reducing order may not in the
    // unknowns' own order, the one dense partial pivoting takes (a chain of
    // branches tied to ground through megohms): the matrix is factored in
    // that order before it is called singular. That order is this matrix's
    // only: it fills far more where many devices share a node, and the next
    // matrix (a time step's, whose capacitances tie a gate that floats at
    // DC) goes back to the fill-reducing one.
    int factorNaturalOr(double* x, const double* colMax, int k) {
        if (!naturalSymbolic_) {
            const int btf = common_.btf;
            common_.btf = 0;
            naturalSymbolic_ = klu_analyze_given(n_, colStart_.data(), rowIndex_.data(), nullptr, nullptr, &common_);
            common_.btf = btf;
            if (!naturalSymbolic_) return k;
        }
        return factorNatural(x, colMax) >= 0 ? k : -1;
    }
    int factorNatural(double* x, const double* colMax) {
        naturalNumeric_ = K::factor(colStart_.data(), rowIndex_.data(), x, naturalSymbolic_, &common_);
        if (!naturalNumeric_) return common_.singular_col >= 0 && common_.singular_col < n_ ? common_.singular_col : 0;
        const int k = vanishingPivot(naturalSymbolic_, naturalNumeric_, colMax);
        if (k >= 0) klu_free_numeric(&naturalNumeric_, &common_);
        return k;
    }
    void release() {
        if (numeric_) klu_free_numeric(&numeric_, &common_);
        if (symbolic_) klu_free_symbolic(&symbolic_, &common_);
        if (naturalNumeric_) klu_free_numeric(&naturalNumeric_, &common_);
        if (naturalSymbolic_) klu_free_symbolic(&naturalSymbolic_, &common_);
    }

    klu_common common_{};
    klu_symbolic* symbolic_ = nullptr;
    klu_numeric* numeric_ = nullptr;
    klu_symbolic* naturalSymbolic_ = nullptr;
    klu_numeric* naturalNumeric_ = nullptr; // set while this matrix is factored in the unknowns' own order
    int n_ = 0;
    std::vector<int> colStart_, rowIndex_;
    double freshGrowth_ = 0.0;
    std::vector<char> inBlock_; // per pivot, in elimination order: noteBlockColumns
    bool orderChecked_ = false; // the first fresh factor of the pattern was checked for fill (tryColumnOrder)
};

} // namespace

template <class T> std::unique_ptr<LinearSolver<T>> makeKluSolver() { return std::make_unique<KluSolver<T>>(); }

template std::unique_ptr<LinearSolver<double>> makeKluSolver();
template std::unique_ptr<LinearSolver<std::complex<double>>> makeKluSolver();

} // namespace vxr
