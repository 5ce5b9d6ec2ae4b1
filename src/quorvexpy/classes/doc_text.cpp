/*
 * Builds a function's documentation text from up to five optional sections and installs it as the
 * function's `__doc__`. `set_doc` calls `doc_text`, which runs `append_section` once per section
 * in a fixed order: signature, purpose, arguments, example, note.
 */
#include "classes/doc_text.hpp"

#include "py/error.hpp"

#include <string>

namespace qvx {

namespace {
void append_section(std::string& out, const char* heading, const char* lines) {
    if (!lines) return;
    // `out` starts as the single "\n", so the blank separator line goes only before the second and
    // later sections.
    if (out.size() > 1) out += "        \n";
    out += "        ";
    out += heading;
    out += '\n';
    for (const char* line = lines; *line;) {
        const char* end = line;
        while (*end && *end != '\n') ++end;
        out += "            ";
        out.append(line, end);
        out += '\n';
        // The cursor steps past a '\n' but never past the terminator, so a trailing '\n' adds no
        // empty line. For example, "a\nb" and "a\nb\n" both give the two lines "a" and "b".
        line = *end ? end + 1 : end;
    }
}
}  // namespace

py::Ref doc_text(const DocText& text) {
    std::string out = "\n";
    append_section(out, "SIGNATURE:", text.signature);
    append_section(out, "PURPOSE:", text.purpose);
    append_section(out, "ARGUMENTS:", text.arguments);
    append_section(out, "EXAMPLE:", text.example);
    append_section(out, "NOTE:", text.note);
    // The text always ends with eight blanks after the last newline.
    out += "        ";
    return py::check(PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

void set_doc(PyObject* function, const DocText& text) {
    py::check_status(PyObject_SetAttrString(function, "__doc__", doc_text(text).get()));
}

}  // namespace qvx
