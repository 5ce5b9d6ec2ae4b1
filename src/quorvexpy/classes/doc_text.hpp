// The layout of the methods' documentation texts: sections headed "SIGNATURE:", "PURPOSE:", "ARGUMENTS:", "EXAMPLE:"
// and "NOTE:" indented by eight blanks, their lines by twelve, a line of eight blanks between sections.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// Each field holds the section's lines separated by '\n'; a null field leaves its section out.
struct DocText {
    const char* signature;
    const char* purpose;
    const char* arguments = nullptr;
    const char* example = nullptr;
    const char* note = nullptr;
};

py::Ref doc_text(const DocText& text);

// Replaces the documentation text of a member function object.
void set_doc(PyObject* function, const DocText& text);

}  // namespace qvx
