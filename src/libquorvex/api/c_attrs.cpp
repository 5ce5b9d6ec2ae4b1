// Attributes.
#include "api/entry.hpp"
#include "attrs/attr_values.hpp"

using namespace qvx;
using namespace qvx::api;

extern "C" {

// Goes through the brief lease, not the full one, although info reads only the name; the model
// must still be live, or the lease fails and guarded returns that failure's code.
int QVXgetattrinfo(QVXmodel* model, const char* name, int* type, int* kind, int* settable) {
  return withModelBrief(model, [&](QVXmodel&) { attrs::info(name, type, kind, settable); });
}

// A null value throws from requireOut, and guarded turns that into QVX_INVALID_ARGUMENT. The store
// is not read in that case.
int QVXgetintattr(QVXmodel* model, const char* name, int* value) {
  return withModelBrief(model, [&](QVXmodel& m) {
    requireOut(value);
    *value = attrs::getInt(m.store, name);
  });
}

int QVXgetdblattr(QVXmodel* model, const char* name, double* value) {
  return withModelBrief(model, [&](QVXmodel& m) {
    requireOut(value);
    *value = attrs::getDbl(m.store, name);
  });
}

// The pointer handed out is the one getStr returns. Nothing is copied here, and the const_cast
// exists only to fit the char** signature.
int QVXgetstrattr(QVXmodel* model, const char* name, char** value) {
  return withModelBrief(model, [&](QVXmodel& m) {
    requireOut(value);
    *value = const_cast<char*>(attrs::getStr(m.store, name));
  });
}

// The list readers pass n, ind and values straight through. They do not call requireOut here,
// unlike the scalar readers above.
int QVXgetintattrlist(QVXmodel* model, const char* name, int n, const int* ind, int* values) {
  return withModelBrief(model, [&](QVXmodel& m) { attrs::getIntList(m.store, name, n, ind, values); });
}

// The only attribute reader that also hands attrs the environment's parameters, taken from the
// model's own environment under the same lease.
int QVXgetdblattrlist(QVXmodel* model, const char* name, int n, const int* ind, double* values) {
  return withModelBrief(model,
                   [&](QVXmodel& m) { attrs::getDblList(m.store, m.env.env.params(), name, n, ind, values); });
}

int QVXgetcharattrlist(QVXmodel* model, const char* name, int n, const int* ind, char* values) {
  return withModelBrief(model, [&](QVXmodel& m) { attrs::getCharList(m.store, name, n, ind, values); });
}

int QVXgetstrattrlist(QVXmodel* model, const char* name, int n, const int* ind, char** values) {
  return withModelBrief(model, [&](QVXmodel& m) { attrs::getStrList(m.store, name, n, ind, values); });
}

// A matrix attribute comes back in one call: total, with begin offsets into the flat rows, cols
// and val arrays, one span per index in ind.
int QVXgetmatattrlist(QVXmodel* model, const char* name, int n, const int* ind, int* total, int* begin, int* rows,
                      int* cols, int* flat, double* val) {
  return withModelBrief(model, [&](QVXmodel& m) {
    attrs::getMatList(m.store, name, n, ind, total, begin, rows, cols, flat, val);
  });
}

// Setters take a full Write lease through withModel, while the readers above use the brief lease.
// A failure from attrs becomes the return code through guarded.
int QVXsetintattr(QVXmodel* model, const char* name, int value) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setInt(m.store, name, value); });
}

int QVXsetdblattr(QVXmodel* model, const char* name, double value) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setDbl(m.store, name, value); });
}

int QVXsetstrattr(QVXmodel* model, const char* name, const char* value) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setStr(m.store, name, value); });
}

// The list setters hand n, ind and values to attrs unchanged, with no checks added here.
int QVXsetintattrlist(QVXmodel* model, const char* name, int n, const int* ind, const int* values) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setIntList(m.store, name, n, ind, values); });
}

int QVXsetdblattrlist(QVXmodel* model, const char* name, int n, const int* ind, const double* values) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setDblList(m.store, name, n, ind, values); });
}

int QVXsetcharattrlist(QVXmodel* model, const char* name, int n, const int* ind, const char* values) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setCharList(m.store, name, n, ind, values); });
}

int QVXsetstrattrlist(QVXmodel* model, const char* name, int n, const int* ind, const char* const* values) {
  return withModel(model, Access::Write, [&](QVXmodel& m) { attrs::setStrList(m.store, name, n, ind, values); });
}

int QVXsetmatattrlist(QVXmodel* model, const char* name, int n, const int* ind, int total, const int* begin,
                      const int* rows, const int* cols, const int* flat, const double* val) {
  return withModel(model, Access::Write, [&](QVXmodel& m) {
    attrs::setMatList(m.store, name, n, ind, total, begin, rows, cols, flat, val);
  });
}

}  // extern "C"
