// The model's handle lists as Python sees them: the lists themselves, not copies.
#include "model/model_members.hpp"

#include "classes/doc_text.hpp"
#include "py/function.hpp"

#include <cstddef>

namespace qvx {

namespace {

// Offset is the byte offset of one PyObject* field of ModelObject. Each getter reads exactly one
// of the handle lists.
template <std::size_t Offset>
py::Ref get_list(const py::Call& call) {
    // A new reference to the model's own list is returned, not a copy. Changes the caller makes to
    // it change the model's list.
    return py::Ref::borrow(*reinterpret_cast<PyObject**>(reinterpret_cast<char*>(call[0]) + Offset));
}

// Each entry pairs a method name with its getter and its documentation.
struct ListMember {
    const char* name;
    py::Implementation getter;
    DocText doc;
};

}  // namespace

void bind_handle_lists(ClassBinder& b) {
    // Each getter is instantiated with offsetof the field it serves. For example, getVars reads
    // varlist_.
    const ListMember members[] = {
        {"getVars", get_list<offsetof(ModelObject, varlist_)>,
         {"getVars()", "Obtain a list of all variables in the Model.", nullptr, "for v in m.getVars():\n    print(v.VarName)"}},
        {"getConstrs", get_list<offsetof(ModelObject, constrlist_)>,
         {"getConstrs()", "Obtain a list of all constraints in the Model.", nullptr,
          "for c in m.getConstrs():\n    print(c.ConstrName)"}},
        {"getQConstrs", get_list<offsetof(ModelObject, qconstrlist_)>,
         {"getQConstrs()", "Obtain a list of all quadratic constraints in the model.", nullptr,
          "for qc in m.getQConstrs():\n    print(qc.QCName)"}},
        {"getGenConstrs", get_list<offsetof(ModelObject, genconstrlist_)>,
         {"getGenConstrs()", "Retrieve all general constraints in this model", nullptr,
          "for g in m.getGenConstrs():\n    print(g.GenConstrName)"}},
        {"getSOSs", get_list<offsetof(ModelObject, soslist_)>,
         {"getSOSs()", "Retrieve all SOS constraints in model.", nullptr, "print(len(m.getSOSs()))"}},
        {"getPsdVars", get_list<offsetof(ModelObject, psdvarlist_)>,
         {"getPsdVars()", "Obtain a list of all PsdVars in the Model.", nullptr,
          "for x in m.getPsdVars():\n    print(x.PsdVarName)"}},
        {"getPsdConstrs", get_list<offsetof(ModelObject, psdconstrlist_)>,
         {"getPsdConstrs()", "Obtain a list of all PsdConstrs in the Model.", nullptr,
          "for c in m.getPsdConstrs():\n    print(c.PsdCName)"}},
    };
    // Every list method takes only self.
    for (const ListMember& member : members) set_doc(b.method({member.name, "self", member.getter}), member.doc);
}

}  // namespace qvx
