// The two calls that need no handle: the version and the text of a return code.
#include "api/failure_detail.hpp"
#include "core/version.hpp"
#include "quorvex.h"

namespace {

// One row of the explanation table: a return code and its fixed text, a string literal that lives
// for the whole run.
struct Explanation {
  int code;
  const char* text;
};

// The text of each return code, searched in order by QVXexplainerror, so if a code appeared twice
// its first row would win. Any code missing here gets the generic unknown-code text.
constexpr Explanation kExplanations[] = {
    {QVX_OKAY, "Success"},
    {QVX_ERROR, "Error: an unexpected failure"},
    {QVX_NOMEMORY, "Out of memory"},
    {QVX_INVALID_ARGUMENT,
     "Invalid argument: a NULL, freed or foreign handle, a model in use by a solve, or an unusable argument value"},
    {QVX_HOME_ENV_NOT_FOUND, "The solver's home directory environment variable is not set"},
    {QVX_DLL_ERROR, "A shared library the solver needs could not be loaded"},
    {QVX_IO_ERROR, "Input or output error"},
    {QVX_FILE_READ_ERROR, "The file could not be opened or read"},
    {QVX_FILE_WRITE_ERROR, "The file could not be created or written"},
    {QVX_DIRECTORY_ERROR, "The directory does not exist or cannot be used"},
    {QVX_FORMAT_ERROR, "The file's content or name does not match a supported format"},
    {QVX_VERSION_ERROR, "The file was written by an unsupported version"},
    {QVX_REMOTE_INVALID_TOKEN, "The remote service refused the access token"},
    {QVX_REMOTE_CONNECTION_ERROR, "The remote service could not be reached"},
    {QVX_MODEL_INPUT_ERROR, "Invalid model data (for example a NaN value, a negative count or a duplicate index)"},
    {QVX_MODEL_EMPTY, "The model is empty"},
    {QVX_MODEL_INVALID_ROW_IDX, "Constraint index out of range"},
    {QVX_MODEL_INVALID_COL_IDX, "Variable index out of range"},
    {QVX_MODEL_INVALID_ROW_NAME, "Invalid constraint name"},
    {QVX_MODEL_INVALID_COL_NAME, "Invalid variable name"},
    {QVX_MODEL_INVALID_SYM_MAT_IDX, "Semidefinite variable index out of range"},
    {QVX_MODEL_INVALID_SYM_MAT_ROW_IDX, "Row index outside the symmetric matrix"},
    {QVX_MODEL_INVALID_SYM_MAT_COL_IDX, "Column index outside the symmetric matrix"},
    {QVX_MODEL_INVALID_STR_ATTR, "Unknown string attribute, or one that does not apply here"},
    {QVX_MODEL_INVALID_INT_ATTR, "Unknown integer attribute, or one that does not apply here"},
    {QVX_MODEL_INVALID_REAL_ATTR, "Unknown double attribute, or one that does not apply here"},
    {QVX_MODEL_INVALID_REAL_ATTR_SYM_MAT, "Unknown matrix attribute of a semidefinite object"},
    {QVX_MODEL_INVALID_CHAR_ATTR, "Unknown character attribute, or one that does not apply here"},
    {QVX_MODEL_INVALID_MAT_ATTR, "Unknown matrix attribute, or invalid matrix data"},
    {QVX_MODEL_INVALID_ATTR_NAME, "Unknown attribute name"},
    {QVX_MODEL_INVALID_SOS_TYPE, "Invalid SOS type (must be 1 or 2)"},
    {QVX_MODEL_INVALID_SOS_IDX, "SOS index out of range"},
    {QVX_MODEL_INVALID_INDICATOR_COL_IDX, "Invalid indicator variable"},
    {QVX_MODEL_INVALID_INDICATOR_ROW_IDX, "General constraint index out of range"},
    {QVX_MODEL_INVALID_INT_RELAX, "Invalid integer relaxation"},
    {QVX_DATA_NOT_AVAILABLE, "The requested data is not available for this object"},
    {QVX_NO_SOLN, "No solution available"},
    {QVX_NO_RAY, "No unbounded or infeasibility ray available"},
    {QVX_NO_STATISTICS, "No solve statistics available"},
    {QVX_INVALID_BASIS_STATUS, "Invalid basis status"},
    {QVX_IIS_NO_SOLN, "No IIS available"},
    {QVX_IIS_FEASIBLE, "The model is feasible: it has no IIS"},
    {QVX_INVALID_SOL_IDX, "Solution index out of range"},
    {QVX_PARAM_SET_ERROR, "Unknown parameter, or value of wrong type or out of range"},
    {QVX_PARAM_GET_ERROR, "Unknown parameter, or parameter of another type"},
    {QVX_CB_INVALID_WHERE, "The callback data is not available at this point of the solve"},
    {QVX_CB_INVALID_WHAT, "Unknown callback data code"},
    {QVX_CB_INVALID_SUBMISSION, "Invalid submission from a callback"},
    {QVX_ABORT_ITERATION_LIMIT, "Stopped at the iteration limit"},
    {QVX_ABORT_TIME_LIMIT, "Stopped at the time limit"},
    {QVX_ABORT_INTERRUPTED, "Interrupted by the user"},
    {QVX_ABORT_NODE_LIMIT, "Stopped at the node limit"},
    {QVX_ABORT_STALLING_NODE_LIMIT, "Stopped after too many nodes without improvement"},
    {QVX_ABORT_SOLUTION_LIMIT, "Stopped at the solution limit"},
    {QVX_ABORT_INVALID_METHOD, "The chosen method cannot solve this model"},
    {QVX_ABORT_SOLVER_NOT_AVAILABLE, "No solver available for this kind of model"},
    {QVX_SIMPLEX_NUMERIC, "Numerical difficulties in the simplex method"},
    {QVX_INTERIOR_NUMERIC, "Numerical difficulties in the interior point method"},
    {QVX_IIS_NUMERIC, "Numerical difficulties while computing the IIS"},
    {QVX_CE_VALIDATE_FAILED, "Validation failed"},
};

}  // namespace

extern "C" {

// All three pointers are required: if any is NULL the call returns QVX_INVALID_ARGUMENT and writes
// none of them.
int QVXversion(int* major, int* minor, int* technical) {
  if (!major || !minor || !technical) return QVX_INVALID_ARGUMENT;
  *major = qvx::kVersionMajor;
  *minor = qvx::kVersionMinor;
  *technical = qvx::kVersionTechnical;
  return QVX_OKAY;
}

// The code's text is found by a linear scan, then passed through explainFailure. That call may put
// in front of it the detail this thread kept from its last failure, when that failure returned the
// same code. For example, a kept detail "Variable 12 is out of range" for
// QVX_MODEL_INVALID_COL_IDX yields "Variable 12 is out of range. Variable index out of range". The
// returned pointer is either a literal from the table or this thread's buffer.
const char* QVXexplainerror(int code) {
  for (const Explanation& e : kExplanations)
    if (e.code == code) return qvx::api::explainFailure(code, e.text);
  // An unknown code goes through explainFailure too, so a detail kept under that same code is
  // still shown.
  return qvx::api::explainFailure(code, "Unknown error code");
}

}  // extern "C"
