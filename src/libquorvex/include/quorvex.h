/* The Quorvex solver library: C API.
 *
 * Conventions of every function below:
 * - The return value is 0 on success or a negative code of quorvex_codes.h; QVXexplainerror explains it.
 *   On a nonzero code nothing has changed: every call checks all of its input before it alters anything.
 * - Environment and model handles are opaque. Each one is checked against the set of live handles, so NULL,
 *   freed or foreign pointers give QVX_INVALID_ARGUMENT rather than undefined behaviour.
 * - Counts and indices are 32-bit ints, values doubles. Arrays belong to the caller; the library copies what
 *   it keeps before returning and never reads an array whose count is 0 (it may then be NULL).
 * - Names and file names are NUL-terminated UTF-8; a name has at most QVX_MAX_NAMELEN bytes, NULL or "" is
 *   no name, and names need not be unique (look-ups find the first). Strings the library hands out belong
 *   to it.
 * - A bound of magnitude 1e20 (QVX_INFINITY) or more, or an infinity, is an open side. NaN is refused.
 * - Rows share one index space whatever their type (linear, quadratic, semidefinite). Columns, SOS sets,
 *   general constraints and semidefinite variables each have their own.
 * - Threads: different models may be used and solved at the same time. One model (with its environment)
 *   serves one thread at a time: a call from another thread waits for a short call to end, and is refused
 *   with QVX_INVALID_ARGUMENT while the model is being solved. During a solve the solving thread (its callbacks) may
 *   read the model but not change it.
 */
#ifndef QUORVEX_H
#define QUORVEX_H

#include "quorvex_codes.h"

#if defined(_WIN32)
#define QVX_API __declspec(dllexport)
#else
#define QVX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVXenv QVXenv;
typedef struct QVXmodel QVXmodel;

/* A MIP callback. model is the model being solved, cbdata the handle for the QVXcb* calls (valid only during
   this invocation), where one of QVX_CB_MIPSTART/MIPSOL/MIPNODE, usrdata what QVXsetcallbackfunc was given.
   Return 0 to go on; any other value stops the solve (QVXoptimize then returns QVX_ABORT_INTERRUPTED). */
typedef int (*QVXcallback)(QVXmodel* model, void* cbdata, int where, void* usrdata);

/* ---------------------------------------------------------------------------------------------------------
 * Library and environments
 * ------------------------------------------------------------------------------------------------------- */

/* Writes the library version (7, 2, 0) into the three outputs. Returns 0. */
QVX_API int QVXversion(int* major, int* minor, int* technical);

/* English explanation of any int code; never NULL; owned by the library. When the last call that failed on this
   thread returned code, the explanation is followed by what that failure was (the file and line, the value refused
   and why); that text stays valid until the next QVX call on this thread. */
QVX_API const char* QVXexplainerror(int code);

/* Creates an environment that takes no models until QVXstartenv; parameters may be set before that.
   *envP receives the handle (NULL on failure). */
QVX_API int QVXemptyenv(QVXenv** envP);

/* Creates a started environment. logfilename names the log file ("" or NULL: none) and becomes LogFile.
   *envP receives the handle (NULL on failure). */
QVX_API int QVXloadenv(QVXenv** envP, const char* logfilename);

/* Starts an environment made by QVXemptyenv, opening its LogFile. Starting a started one does nothing. */
QVX_API int QVXstartenv(QVXenv* env);

/* Frees an environment. Models made under it live on: each holds its own copy of the parameters. Freeing the
   copy a model owns (QVXgetenv) is refused with QVX_INVALID_ARGUMENT; it goes with its model. */
QVX_API int QVXfreeenv(QVXenv* env);

/* Writes message as one line to the environment's log (subject to OutputFlag, LogToConsole, LogFile). */
QVX_API int QVXmsg(QVXenv* env, const char* message);

/* ---------------------------------------------------------------------------------------------------------
 * Parameters
 *
 * Names match case-insensitively, with "/" and "_" alike. An unknown name or a value outside the range gives
 * QVX_PARAM_SET_ERROR on set and QVX_PARAM_GET_ERROR on get. Values -1 of the "auto" int parameters let the
 * library choose.
 *
 *   name                               type    default     range           meaning
 *   Method                             int     -1          -1..3           LP algorithm: -1 auto, 0 primal simplex,
 *                                                                          1 dual simplex, 2 barrier, 3 concurrent
 *   PostScaling                        int     -1          -1..1           unscale and clean up after the solve
 *   Presolve                           int     -1          -1..2           0 off, 1 conservative, 2 aggressive
 *   Dualization                        int     -1          -1..1           solve the dual of an LP
 *   OutputFlag                         int     1           0..1            0 silences every log output
 *   LogToConsole                       int     1           0..1            log lines also to standard output
 *   NumThreads                         int     -1          -1..128         threads; -1 auto
 *   EnableNetworkFlow                  int     -1          -1..1           network simplex for network LPs
 *   EnableStochasticLP                 int     -1          -1..1           detect stochastic LP structure
 *   NumericFocus                       int     0           0..5            care about numerics (0 normal)
 *   SPX/ColumnGeneration               int     -1          -1..1           column generation in simplex
 *   SPX/CrashStart                     int     -1          -1..1           crash starting basis
 *   SPX/MaxIterations                  int     2147483647  0..2147483647   simplex iteration limit
 *   SPX/PrimalPricing                  int     -1          -1..3           0 partial, 1 Dantzig, 2 Devex,
 *                                                                          3 steepest edge
 *   SPX/DualPricing                    int     -1          -1..2           0 Dantzig, 1 partial, 2 steepest edge
 *   IPM/MaxIterations                  int     500         0..2147483647   barrier iteration limit
 *   MIP/LevelCuts                      int     -1          -1..3           cut generation effort, 0 off
 *   MIP/LevelHeurs                     int     -1          -1..3           heuristic effort, 0 off
 *   MIP/LevelProbing                   int     -1          -1..3           probing effort, 0 off
 *   MIP/LevelStrong                    int     -1          -1..3           strong branching effort, 0 off
 *   MIP/LevelSubmip                    int     -1          -1..3           sub-MIP heuristic effort, 0 off
 *   MIP/MaxNodes                       int     -1          -1..2147483647  node limit; -1 none
 *   MIP/RootParallelism                int     -1          -1..128         parallel root solves; -1 auto
 *   MIP/AutoConfiguration              int     -1          -1..1           tune MIP settings to the model
 *   MIP/MaxSols                        int     -1          -1..2147483647  stop after this many solutions; -1 none
 *   MIP/AllowDualPresolve              int     -1          -1..1           dual reductions in presolve
 *   MIP/EnableLazyConstr               int     0           0..1            cuts given at MIPSOL act as lazy rows
 *   MIP/DetectDisconnectedComponents   int     -1          -1..1           solve independent parts apart
 *   MIP/SolutionPoolSize               int     10          1..2147483647   solutions kept (Xn, SolCount)
 *   MIP/MaxStallingNodes               int     -1          -1..2147483647  nodes without improvement; -1 none
 *   MIP/SolutionNumber                 int     0           0..2147483647   pool index that Xn reads
 *   SolutionTarget                     int     -1          -1..1           LP: 0 any optimum, 1 a basic one
 *   MaxTime                            double  1e20        0..1e20         time limit in seconds
 *   SPX/PrimalTolerance                double  1e-6        1e-9..1e-2      simplex primal feasibility
 *   SPX/DualTolerance                  double  1e-6        1e-9..1e-2      simplex dual feasibility
 *   IPM/PrimalTolerance                double  1e-8        1e-12..1        barrier primal feasibility
 *   IPM/DualTolerance                  double  1e-8        1e-12..1        barrier dual feasibility
 *   IPM/GapTolerance                   double  1e-8        1e-12..1        barrier relative gap
 *   MIP/IntegerTolerance               double  1e-6        1e-9..1e-1      integrality
 *   MIP/ObjectiveTolerance             double  1e-6        0..1e20         objective improvement that counts
 *   MIP/GapAbs                         double  1e-6        0..1e20         stop at this absolute gap
 *   MIP/GapRel                         double  1e-4        0..1e20         stop at this relative gap
 *   MIP/LinearizationBigM              double  1e5         0..1e20         big-M for indicator rows; 0 never
 *                                                                          uses big-M
 *   MIP/Cutoff                         double  1e20        -1e20..1e20     ignore solutions worse than this
 *                                                                          (in the objective's sense)
 *   LogFile                            string  ""                          log file; "" none
 * ------------------------------------------------------------------------------------------------------- */

/* Set a parameter of env to value. */
QVX_API int QVXsetintparam(QVXenv* env, const char* name, int value);
QVX_API int QVXsetdblparam(QVXenv* env, const char* name, double value);
/* value is at most QVX_MAX_STRLEN - 1 bytes. */
QVX_API int QVXsetstrparam(QVXenv* env, const char* name, const char* value);

/* Read a parameter into *value. For strings, value is a buffer of QVX_MAX_STRLEN bytes. */
QVX_API int QVXgetintparam(QVXenv* env, const char* name, int* value);
QVX_API int QVXgetdblparam(QVXenv* env, const char* name, double* value);
QVX_API int QVXgetstrparam(QVXenv* env, const char* name, char* value);

/* Current value, range and default. The outputs may alias one another. */
QVX_API int QVXgetintparaminfo(QVXenv* env, const char* name, int* cur, int* min, int* max, int* def);
QVX_API int QVXgetdblparaminfo(QVXenv* env, const char* name, double* cur, double* min, double* max, double* def);
/* cur and def are buffers of QVX_MAX_STRLEN bytes. */
QVX_API int QVXgetstrparaminfo(QVXenv* env, const char* name, char* cur, char* def);

/* Read or write the parameters of env as a .prm file: one "name value" per line, "#" starts a comment.
   Reading checks every line before it sets anything. .gz and .bz2 names are compressed. */
QVX_API int QVXreadparams(QVXenv* env, const char* filename);
QVX_API int QVXwriteparams(QVXenv* env, const char* filename);

/* Sets every parameter of env back to its default. */
QVX_API int QVXresetparams(QVXenv* env);

/* ---------------------------------------------------------------------------------------------------------
 * Models
 * ------------------------------------------------------------------------------------------------------- */

/* Creates a model under a started env, with a private copy of env's parameters. name may be NULL.
   numvars columns are added as by QVXaddvars (obj, lb, ub, vtype, varnames: numvars entries each, or NULL
   for the defaults 0, 0, infinity, 'C', unnamed). *modelP receives the handle (NULL on failure). */
QVX_API int QVXnewmodel(QVXenv* env, QVXmodel** modelP, const char* name, int numvars, const double* obj,
                        const double* lb, const double* ub, const char* vtype, const char* const* varnames);

/* Frees a model and the parameter copy it owns. */
QVX_API int QVXfreemodel(QVXmodel* model);

/* A deep, independent copy of model (content, parameters, solution), or NULL when model is not live or
   memory runs out. */
QVX_API QVXmodel* QVXcopymodel(QVXmodel* model);

/* The environment that holds model's own parameters (owned by the model), or NULL for a bad model. */
QVX_API QVXenv* QVXgetenv(QVXmodel* model);

/* Reads a model file (.mps .qps .lp .cbf .dat-s, each optionally .gz or .bz2) into a new model under env.
   *modelP receives the handle (NULL on failure). */
QVX_API int QVXreadmodel(QVXenv* env, const char* filename, QVXmodel** modelP);

/* Reads a data file into model: .sol (solution values as start), .bas (basis), .mst (MIP start) or .prm
   (parameters), each optionally .gz or .bz2. Never changes the model's content; a model file gives
   QVX_FORMAT_ERROR. */
QVX_API int QVXread(QVXmodel* model, const char* filename);

/* Writes model or its data by the file name: .mps .qps .lp .cbf (model), .sol .bas .mst .prm (data), each
   optionally .gz or .bz2. .sol needs a solution and .bas a basis (QVX_NO_SOLN); .mst holds the start values
   set, else the solution. */
QVX_API int QVXwrite(QVXmodel* model, const char* filename);

/* Registers check (NULL removes it), for the whole process, as the answer to a signal that interrupts a file read or
   write while it waits (on a pipe or terminal, or for a pipe's other end to open): check(usrdata) is called on the
   thread of the read or write; 0 makes it go on, any other value ends it with QVX_ABORT_INTERRUPTED (a file that the
   write replaces is left as it was). Without a check, reads and writes go on. */
QVX_API int QVXsetsignalcheck(int (*check)(void* usrdata), void* usrdata);

/* Drops the solution (clearall 0), and also the start values and basis set by the user (clearall 1). */
QVX_API int QVXreset(QVXmodel* model, int clearall);

/* Solves model with its parameters; the outcome is read from Status, ObjVal, X and the other solution
   attributes. A limit reached is not an error (Status tells). */
QVX_API int QVXoptimize(QVXmodel* model);

/* Computes an irreducible infeasible subsystem, read from IISVar/IISConstr afterwards. QVX_IIS_FEASIBLE for
   a feasible model. */
QVX_API int QVXcomputeIIS(QVXmodel* model);

/* After a MIP solve: fixes the integer columns at their solution values, solves the remaining LP so that
   duals and reduced costs become available, and writes its Status to *status. */
QVX_API int QVXcleanupmilp(QVXmodel* model, int* status);

/* Registers cb with usrdata for the next solves of model; NULL removes the callback. QVXoptimize of a model with
   integers, SOS or indicators calls it at MIPSTART (once, before the search), MIPSOL (each new incumbent) and
   MIPNODE (each node whose LP is solved, once per round of cuts). Continuous models and QVXcomputeIIS call it
   never. While a callback is registered the search works on the model itself (no presolve). */
QVX_API int QVXsetcallbackfunc(QVXmodel* model, QVXcallback cb, void* usrdata);

/* Registers flag (caller-owned, may be NULL to remove it) as the stop request of the next solves of model: once
   *flag is nonzero, QVXoptimize and QVXcleanupmilp end as soon as they can and return QVX_ABORT_INTERRUPTED, with
   the best point found readable as after a limit; QVXcomputeIIS returns the same code with no subsystem. The
   solve only reads *flag, so it may be set from any thread or from a signal handler (the use this exists for: a
   SIGINT handler sets it while a solve runs). flag must stay valid until it is removed or the model is freed. */
QVX_API int QVXsetterminate(QVXmodel* model, const volatile int* flag);

/* ---------------------------------------------------------------------------------------------------------
 * Attributes
 *
 * Type codes: 0 char, 1 int, 2 double, 3 string, 4 matrix. Kind codes: 0 model, 1 variable, 2 linear row,
 * 3 SOS, 4 quadratic row, 5 general constraint, 6 semidefinite variable, 7 semidefinite row. Rows of every
 * type answer the names (RowName/ConstrName, QCName, PsdCName), DualSoln, Activity and IISConstr/IISRow; the
 * bounds (LHS/RHS, QCLHS/QCRHS, PsdCLHS/PsdCRHS) and RowBasis belong to one row type each and give
 * QVX_DATA_NOT_AVAILABLE on another type's row. Solution attributes give QVX_NO_SOLN until a solve produced
 * one; Status, SolCount, iteration counts and times read 0 before. The scalar calls serve model attributes,
 * the list calls object attributes: n objects with indices ind[n], values[n]. A name used with the wrong call
 * (type, model or object level, or a write of a read-only attribute) gives that type's MODEL_INVALID_*_ATTR
 * code; an unknown name QVX_MODEL_INVALID_ATTR_NAME. ModelSense takes only 1 and -1. Start reads
 * QVX_UNDEFINED where no value was set; ColBasis/RowBasis read the basis set by the user, else the last
 * solve's, and take 0 (free, nonbasic), 1 (basic), 2 (at upper), 3 (at lower).
 * ------------------------------------------------------------------------------------------------------- */

/* Type, kind and whether it can be set (*settable 1), for any name (aliases included). Any output may be
   NULL. */
QVX_API int QVXgetattrinfo(QVXmodel* model, const char* name, int* type, int* kind, int* settable);

QVX_API int QVXgetintattr(QVXmodel* model, const char* name, int* value);
QVX_API int QVXgetdblattr(QVXmodel* model, const char* name, double* value);
/* *value points to a text owned by the model, valid until the next call on the model. */
QVX_API int QVXgetstrattr(QVXmodel* model, const char* name, char** value);

QVX_API int QVXgetintattrlist(QVXmodel* model, const char* name, int n, const int* ind, int* values);
QVX_API int QVXgetdblattrlist(QVXmodel* model, const char* name, int n, const int* ind, double* values);
QVX_API int QVXgetcharattrlist(QVXmodel* model, const char* name, int n, const int* ind, char* values);
/* values[i] points to a text owned by the model, valid until the next call on the model. */
QVX_API int QVXgetstrattrlist(QVXmodel* model, const char* name, int n, const int* ind, char** values);

/* Matrices of n objects, packed: object i's entries are begin[i] .. begin[i+1]-1 (the last one's end at
   *total) of flat (row-major position row*cols[i]+col) and val; rows[i] x cols[i] is its shape. Called with
   the five arrays NULL it only sets *total; otherwise begin/rows/cols have n entries, flat/val *total. */
QVX_API int QVXgetmatattrlist(QVXmodel* model, const char* name, int n, const int* ind, int* total, int* begin,
                              int* rows, int* cols, int* flat, double* val);

QVX_API int QVXsetintattr(QVXmodel* model, const char* name, int value);
QVX_API int QVXsetdblattr(QVXmodel* model, const char* name, double value);
/* value may be NULL for an empty text. */
QVX_API int QVXsetstrattr(QVXmodel* model, const char* name, const char* value);

QVX_API int QVXsetintattrlist(QVXmodel* model, const char* name, int n, const int* ind, const int* values);
QVX_API int QVXsetdblattrlist(QVXmodel* model, const char* name, int n, const int* ind, const double* values);
QVX_API int QVXsetcharattrlist(QVXmodel* model, const char* name, int n, const int* ind, const char* values);
QVX_API int QVXsetstrattrlist(QVXmodel* model, const char* name, int n, const int* ind,
                              const char* const* values);

/* Sets n matrices in the packed form of QVXgetmatattrlist: flat/val have total entries; repeated positions
   overwrite, and an entry (r,c) also sets (c,r), so one triangle gives the symmetric matrix. */
QVX_API int QVXsetmatattrlist(QVXmodel* model, const char* name, int n, const int* ind, int total,
                              const int* begin, const int* rows, const int* cols, const int* flat,
                              const double* val);

/* ---------------------------------------------------------------------------------------------------------
 * Building
 * ------------------------------------------------------------------------------------------------------- */

/* Appends one column. ind/val have nnz entries (row indices, coefficients, indices distinct); vtype is one of
   C B I S N (lower case accepted); name may be NULL. */
QVX_API int QVXaddvar(QVXmodel* model, int nnz, const int* ind, const double* val, double obj, double lb,
                      double ub, char vtype, const char* name);

/* Appends n columns. Column j's entries are beg[j] .. beg[j+1]-1 (the last to nnz) of ind/val (nnz entries);
   beg has n entries and may be NULL when nnz is 0. obj, lb, ub, vtype, names have n entries each or are NULL
   for 0, 0, infinity, 'C', unnamed. */
QVX_API int QVXaddvars(QVXmodel* model, int n, int nnz, const int* beg, const int* ind, const double* val,
                       const double* obj, const double* lb, const double* ub, const char* vtype,
                       const char* const* names);

/* Appends a dim x dim semidefinite variable whose objective matrix has nnz entries pos[k] = r*dim+c with
   value val[k]; (r,c) also sets (c,r), later entries overwrite. name may be NULL. */
QVX_API int QVXaddpsdvar(QVXmodel* model, int dim, int nnz, const int* pos, const double* val, const char* name);

/* Appends the row lb <= sum val[k]*x[ind[k]] <= ub (nnz entries, column indices distinct). lb > ub is kept as
   given (an infeasible row). name may be NULL. */
QVX_API int QVXaddrangeconstr(QVXmodel* model, int nnz, const int* ind, const double* val, double lb, double ub,
                              const char* name);

/* Appends n rows. Row i's entries are beg[i] .. beg[i+1]-1 (the last to nnz) of ind/val; beg has n entries.
   lb, ub have n entries or are NULL for an open side on every row; names has n entries or is NULL. */
QVX_API int QVXaddrangeconstrs(QVXmodel* model, int n, int nnz, const int* beg, const int* ind,
                               const double* val, const double* lb, const double* ub, const char* const* names);

/* Appends the row sum lval*x[lind] + sum qval*x[qrow]*x[qcol] sense rhs, sense '<', '>' or '=' (nlin linear,
   nquad quadratic terms, taken as given: no halving or doubling). name may be NULL. */
QVX_API int QVXaddqconstr(QVXmodel* model, int nlin, const int* lind, const double* lval, int nquad,
                          const int* qrow, const int* qcol, const double* qval, char sense, double rhs,
                          const char* name);

/* Appends the row lb <= sum lval*x[lind] + sum_k <C_k, X_varidx[k]> <= ub. nlin linear terms; nvar
   semidefinite variables (varidx ascending), C_k's entries are varbeg[k] .. varbeg[k+1]-1 (the last to nent)
   of pos/val, pos = r*dim+c of that variable's dimension; (r,c) also sets (c,r). name may be NULL. */
QVX_API int QVXaddrangepsdconstr(QVXmodel* model, int nlin, int nvar, int nent, const int* lind,
                                 const double* lval, const int* varidx, const int* varbeg, const int* pos,
                                 const double* val, double lb, double ub, const char* name);

/* Appends nsos sets: set i has type types[i] (1 or 2) and members beg[i] .. beg[i+1]-1 (the last to nnz) of
   ind (columns, distinct) and weight (distinct within a set: they order it). A set may have no members. */
QVX_API int QVXaddsos(QVXmodel* model, int nsos, int nnz, const int* types, const int* beg, const int* ind,
                      const double* weight);

/* Appends the indicator constraint x[binvar] == binval (0 or 1) implies sum val*x[ind] sense rhs, sense
   '<', '>' or '='. nnz entries; name may be NULL. binvar must be a column; it is made binary at solve. */
QVX_API int QVXaddgenconstrIndicator(QVXmodel* model, const char* name, int binvar, int binval, int nnz,
                                     const int* ind, const double* val, char sense, double rhs);

/* Adds n terms qval*x[qrow]*x[qcol] to the objective as given; (i,j), (j,i) and repeats accumulate. */
QVX_API int QVXaddqpterms(QVXmodel* model, int n, const int* qrow, const int* qcol, const double* qval);

/* Removes every quadratic objective term. */
QVX_API int QVXdelq(QVXmodel* model);

/* Sets cnt linear coefficients (rows[k], cols[k]) to vals[k]; 0 removes the entry. A pair given twice takes
   the later value. */
QVX_API int QVXchgcoeffs(QVXmodel* model, int cnt, const int* rows, const int* cols, const double* vals);

/* ---------------------------------------------------------------------------------------------------------
 * Queries. With the arrays NULL a query only reports sizes.
 * ------------------------------------------------------------------------------------------------------- */

/* Columns start .. start+len-1: *nnz entries; beg[len] the first position of each column; ind (row indices,
   ascending) and val have *nnz entries. */
QVX_API int QVXgetvars(QVXmodel* model, int* nnz, int* beg, int* ind, double* val, int start, int len);

/* Rows start .. start+len-1 (linear parts of any row type): as QVXgetvars with column indices. */
QVX_API int QVXgetconstrs(QVXmodel* model, int* nnz, int* beg, int* ind, double* val, int start, int len);

/* Linear coefficient of (row, col), 0.0 when absent. */
QVX_API int QVXgetcoeff(QVXmodel* model, int row, int col, double* value);

/* Row qc of any type: *nlin linear terms lind/lval, *nquad quadratic terms qrow/qcol/qval (c*x_i*x_j, as
   given; 0 for a linear row). */
QVX_API int QVXgetqconstr(QVXmodel* model, int qc, int* nlin, int* lind, double* lval, int* nquad, int* qrow,
                          int* qcol, double* qval);

/* Quadratic objective terms: *nq terms qrow/qcol/qval, c*x_i*x_j as given. */
QVX_API int QVXgetq(QVXmodel* model, int* nq, int* qrow, int* qcol, double* qval);

/* SOS sets start .. start+len-1: types[len], beg[len], *nnz members in ind/weight. */
QVX_API int QVXgetsos(QVXmodel* model, int* nnz, int* types, int* beg, int* ind, double* weight, int start,
                      int len);

/* Indicator constraint gc: binary column, value, *nnz terms ind/val, sense ('<', '>', '=') and rhs. Any
   output may be NULL. */
QVX_API int QVXgetgenconstrIndicator(QVXmodel* model, int gc, int* binvar, int* binval, int* nnz, int* ind,
                                     double* val, char* sense, double* rhs);

/* Index of the first linear row / quadratic row / column named name, or -1 (with code 0) when none. */
QVX_API int QVXgetconstrbyname(QVXmodel* model, const char* name, int* index);
QVX_API int QVXgetqconstrbyname(QVXmodel* model, const char* name, int* index);
QVX_API int QVXgetvarbyname(QVXmodel* model, const char* name, int* index);

/* ---------------------------------------------------------------------------------------------------------
 * Deletion. ind has n distinct indices (ascending or not); the others close up in order. Deletion never changes
 * the count of another kind: deleting a column removes its terms from rows, the objective, SOS sets and
 * indicator rows, and is refused with QVX_MODEL_INVALID_INDICATOR_COL_IDX while the column is an indicator
 * constraint's binary variable.
 * ------------------------------------------------------------------------------------------------------- */

QVX_API int QVXdelvars(QVXmodel* model, int n, const int* ind);
QVX_API int QVXdelconstrs(QVXmodel* model, int n, const int* ind);
QVX_API int QVXdelsos(QVXmodel* model, int n, const int* ind);
QVX_API int QVXdelgenconstrs(QVXmodel* model, int n, const int* ind);

/* ---------------------------------------------------------------------------------------------------------
 * Inside a callback (cbdata as given to it). The "p" variants address the model the MIP search works on,
 * whose first columns and rows are the model's own.
 * ------------------------------------------------------------------------------------------------------- */

/* Datum what (QVX_CB_*) at where (the where code of the running callback, else QVX_CB_INVALID_WHERE): an int or
   double written to out, or for arrays a library-owned pointer written to *(void**)out, valid until the callback
   returns. Int arrays are never NULL; MIP_SOL/MIP_SOLPRE are NULL without an incumbent. Objective values are in
   the model's sense. Node data (MIP_RELVAL, MIP_REL*, MIP_LB/UB) only at MIPNODE: QVX_CB_INVALID_WHERE elsewhere;
   an unknown what gives QVX_CB_INVALID_WHAT, a cbdata that names no running callback QVX_INVALID_ARGUMENT.

   Submissions return a status: 0 accepted, 1 valid but incorrect (infeasible, out of bounds, an arm of the branch
   empty), 2 correct but not accepted (not at this where code, no better than the incumbent); or an error code:
   QVX_CB_INVALID_SUBMISSION for a bad sense, index or non-finite value. */
QVX_API int QVXcbget(void* cbdata, int where, int what, void* out);

/* Submits the cut sum val*x[ind] sense rhs (cnt terms; sense '<', '>' or '='; repeated columns are summed). At
   MIPNODE a globally valid cut; at MIPSOL, with MIP/EnableLazyConstr set, a lazy row that rejects candidates
   violating it (status 2 otherwise); Cbc's own heuristics are then left out, so that every incumbent passes the
   callback. */
QVX_API int QVXcbcut(void* cbdata, int cnt, const int* ind, const double* val, char sense, double rhs);
QVX_API int QVXcbcutp(void* cbdata, int cnt, const int* ind, const double* val, char sense, double rhs);

/* Asks to branch on integer column var at value (arms x <= floor(value) and x >= floor(value) + 1) at the node of
   this MIPNODE call; way < 0 the down branch first, > 0 up first, 0 either. Status 2 at other where codes. */
QVX_API int QVXcbbranch(void* cbdata, int var, double value, int way);
QVX_API int QVXcbbranchp(void* cbdata, int var, double value, int way);

/* Submits a solution: sol has one value per column (NumVars, or PRE_NUMVARS for the p variant), QVX_UNDEFINED
   where none is given; the given values are fixed and the rest completed by an LP (a short search when integers
   are open). *obj always receives the objective (+-QVX_INFINITY, the worst, when the solution is rejected). An
   accepted solution becomes the incumbent at once at MIPSTART, later at the next heuristic pass. */
QVX_API int QVXcbsolution(void* cbdata, const double* sol, double* obj);
QVX_API int QVXcbsolutionp(void* cbdata, const double* sol, double* obj);

#ifdef __cplusplus
}
#endif

#endif
