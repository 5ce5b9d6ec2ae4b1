// The text form of expressions: one term (`_term_to_str`), the cut of an over-long body (`shorten`), and the frame
// "<Class: body>" every expression class prints in.
#pragma once

#include "py/ref.hpp"

#include <string>

namespace qvx {

// Appends the text of one term to `out` (UTF-8): `coeff` a number or a matrix, `name` and `name2` str or None.
void term_to_str(std::string& out, PyObject* coeff, PyObject* name, PyObject* name2 = Py_None, bool square = false);

// The name of a handle read by attribute syntax (`VarName`, `PsdVarName`): a str or None, else TypeError.
py::Ref handle_name(PyObject* handle, PyObject* attribute);

// "<{label}: {body}>" for the terms text `s`: empty gives "<{label}: >"; otherwise the leading " + " or " " is cut
// and the body shortened to 251 characters past 250.
py::Ref frame_terms(const char* label, const std::string& s);

// The body of a LinExpr's text: its text with "<LinExpr: " and ">" cut off (by name: a subclass's __str__ counts).
std::string linear_body(PyObject* lin);

// Appends the linear part's body after higher-order terms: " + body", or " - ..." when it begins with a minus.
void append_linear_part(std::string& out, const std::string& body);

}  // namespace qvx
