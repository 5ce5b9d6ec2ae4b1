// Model.reset, Model.message, Model.read and Model.write.
#include "model/model_members.hpp"

#include "classes/doc_text.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "py/function.hpp"
#include "solver/call.hpp"
#include "solver/file_signals.hpp"
#include "solver/unlocked.hpp"

#include <optional>

namespace qvx {

namespace {

py::Ref reset(const py::Call& call) {
    // clearall is converted before the model is checked, so a bad argument raises TypeError first.
    const std::int32_t clearall = py::to_int(call[1]);
    // use() obtains the raw model through the core. solver::call checks the returned status.
    solver::call(QVXreset(model_core(call[0]).use(), clearall));
    return none();
}

py::Ref message(const py::Call& call) {
    py::check_str_argument(call[1], "message");
    // The text is encoded into bytes that live until the call returns, so the char pointer stays
    // valid.
    py::Ref text = str2chars(call[1]);
    QVXmsg(model_env(call[0]), PyBytes_AS_STRING(text.get()));
    return none();
}

// The file is read or written with the interpreter lock released, the model leased as for a solve meanwhile. From
// a callback, the solve's own lease covers it.
template <int (*Transfer)(QVXmodel*, const char*)>
py::Ref transfer(const py::Call& call) {
    // The file name is checked and encoded while the interpreter lock is still held.
    py::check_str_argument(call[1], "filename");
    py::Ref filename = str2chars(call[1]);
    ModelCore& core = model_core(call[0]);
    std::optional<SolveScope> lease;
    // The optional lease stays empty when a solve is in progress, so a callback neither takes a
    // second lease nor ends the solve's own lease.
    if (!core.solving()) lease.emplace(core);
    // The path is taken from the bytes object before the lock is released. The lambda then touches
    // no Python object, and filename keeps the bytes alive until return.
    const char* path = PyBytes_AS_STRING(filename.get());
    solver::file_call(solver::unlocked([&] { return Transfer(core.raw(), path); }));
    return none();
}

}  // namespace

void bind_model_files(ClassBinder& b) {
    // The tuple (0,) is the default for clearall.
    py::Ref zero = py::check(Py_BuildValue("(i)", 0));
    set_doc(b.method({"reset", "self, clearall", reset}, zero.get()),
            {"reset(clearall=0)", "Set the model to the unsolved state and clear all data related to the solution.",
             "clearall: 0 clears only the solution; 1 clears all relevant data.", "m.reset()"});
    set_doc(b.method({"message", "self, message", message}),
            {"message(message)", "Print a string into log", "message: the text to print.",
             "m.message(\"Starting the solve\")"});
    // One template serves both directions; only the library function differs.
    set_doc(b.method({"read", "self, filename", transfer<QVXread>}),
            {"read(filename)", "Read data from a file. The data type depends on the suffix of the file name.",
             "filename: the file to read; for example a name ending in \".prm\" loads parameter settings,\n"
             "one ending in \".mst\" MIP starts.",
             "m.read(\"settings.prm\")"});
    set_doc(b.method({"write", "self, filename", transfer<QVXwrite>}),
            {"write(filename)", "Write data of model to a file. The data type depends on the suffix of the file\nname.",
             "filename: the file to write. The model: \".lp\", \".mps\", \".qps\"; the solution \".sol\",\n"
             "the basis \".bas\", parameters \".prm\", MIP starts \".mst\". A further \".gz\" or \".bz2\"\n"
             "selects compression.",
             "m.write(\"model.mps\")"});
}

}  // namespace qvx
