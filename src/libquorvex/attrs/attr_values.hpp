// Reading and writing attributes by name. The scalar forms serve model attributes, the list forms object
// attributes (n objects with indices ind). Every call checks the name, the type, the object kind, every index
// and, for writes, every value before it changes anything. Texts handed out point into the model and stay
// valid until its next change.
#pragma once

#include "core/problem.hpp"
#include "params/params.hpp"
#include "store/model.hpp"

namespace qvx::attrs {

// Type and kind codes as the C API reports them. Throws QVX_MODEL_INVALID_ATTR_NAME for an unknown name.
void info(const char* name, int* type, int* kind, int* settable);

int getInt(const Model& m, const char* name);
double getDbl(const Model& m, const char* name);
const char* getStr(const Model& m, const char* name);
void setInt(Model& m, const char* name, int value);
void setDbl(Model& m, const char* name, double value);
void setStr(Model& m, const char* name, const char* value);

// Xn reads the pool solution that MIP/SolutionNumber in params selects.
void getIntList(const Model& m, const char* name, Index n, const Index* ind, int* out);
void getDblList(const Model& m, const Params& params, const char* name, Index n, const Index* ind, double* out);
void getCharList(const Model& m, const char* name, Index n, const Index* ind, char* out);
void getStrList(const Model& m, const char* name, Index n, const Index* ind, char** out);
void setIntList(Model& m, const char* name, Index n, const Index* ind, const int* values);
void setDblList(Model& m, const char* name, Index n, const Index* ind, const double* values);
void setCharList(Model& m, const char* name, Index n, const Index* ind, const char* values);
void setStrList(Model& m, const char* name, Index n, const Index* ind, const char* const* values);

// Matrices in the packed form of QVXgetmatattrlist; with flat, val, begin, rows and cols all NULL only *total
// is set.
void getMatList(const Model& m, const char* name, Index n, const Index* ind, int* total, int* begin, int* rows,
                int* cols, int* flat, double* val);
void setMatList(Model& m, const char* name, Index n, const Index* ind, int total, const int* begin,
                const int* rows, const int* cols, const int* flat, const double* val);

}  // namespace qvx::attrs
