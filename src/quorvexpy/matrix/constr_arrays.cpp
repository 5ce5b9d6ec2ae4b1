// MConstr and MQConstr: the arrays of linear and of quadratic constraint handles. One design, two specs.
#include "matrix/array_class.hpp"
#include "classes/classes.hpp"

namespace qvx {

namespace {

// The per-class texts that differ between MConstr and MQConstr: the three char pointers become the
// docs of the shape, ndim and size properties, and each DocText is a brace list of signature,
// purpose, parameters, example and note, where nullptr marks a missing part.
struct ConstrArrayTexts {
    const char* class_doc;
    const char* shape;
    const char* ndim;
    const char* size;
    DocText get_attr;
    DocText set_attr;
    DocText tolist;
    DocText item;
};

// Shared binding for both constraint arrays. The spec S picks the ArraySlots instantiation whose
// getAttr, setAttr, _fromlist and item members are bound, while shape, ndim, size and tolist use
// the same functions for every class.
template <const ArraySpec& S>
void bind_constr_array(ClassBinder& b, const ConstrArrayTexts& texts) {
    using Slots = ArraySlots<S>;
    bind_attr_members(b, Slots::get_attr_member, Slots::set_attr_member, texts.get_attr, texts.set_attr);
    b.property("shape", shape_getter, texts.shape);
    b.property("ndim", ndim_getter, texts.ndim);
    b.property("size", size_getter, texts.size);
    // _fromlist is bound without set_doc, unlike tolist and item.
    b.static_method({"_fromlist", "li", Slots::fromlist_member});
    set_doc(b.method({"tolist", "self", tolist_member}), texts.tolist);
    set_doc(b.method({"item", "self", Slots::item_member}), texts.item);
    b.undocument_slots();
}

// Texts for MConstr. getAttr and setAttr share kAttrNote as their note, and item gets only a note
// besides its signature and purpose.
const ConstrArrayTexts kConstrTexts{
    "An array of constraints returned by addConstr or addMConstr.",
    "Shape of the MConstr",
    "Number of MConstr dimensions",
    "Number of constraints contained in the MConstr",
    {"getAttr(attrname)", "Get the attribute values of all constraints in the MConstr, in its shape.",
     "attrname: the name of the attribute.", "c = m.addMConstr(A, x, '<', b)\nprint(c.getAttr(\"RHS\"))", kAttrNote},
    {"setAttr(attrname, newvalues)", "Set the attribute values of all constraints in the MConstr.",
     "attrname: the name of the attribute.\nnewvalues: one value for all constraints, or one per constraint\n"
     "           in row-major order.",
     "c = m.addMConstr(A, x, '<', b)\nc.setAttr(\"RHS\", 1.0)", kAttrNote},
    {"tolist()", "Return the constraints of the MConstr as nested lists."},
    {"item()", "Return the only constraint of the MConstr.", nullptr, nullptr,
     "An MConstr holding more than 1 constraint is refused."},
};

// Texts for MQConstr, laid out field for field like kConstrTexts.
const ConstrArrayTexts kQConstrTexts{
    "An array of quadratic constraints returned by addConstr.",
    "Shape of the MQConstr",
    "Number of MQConstr dimensions",
    "Number of quadratic constraints contained in the MQConstr",
    {"getAttr(attrname)", "Get the attribute values of all quadratic constraints in the MQConstr, in its shape.",
     "attrname: the name of the attribute.", "qc = m.addConstr(x @ Q @ x <= 1)\nprint(qc.getAttr(\"QCRHS\"))",
     kAttrNote},
    {"setAttr(attrname, newvalues)", "Set the attribute values of all quadratic constraints in the MQConstr.",
     "attrname: the name of the attribute.\nnewvalues: one value for all constraints, or one per constraint\n"
     "           in row-major order.",
     "qc = m.addConstr(x @ Q @ x <= 1)\nqc.setAttr(\"QCRHS\", 2.0)", kAttrNote},
    {"tolist()", "Return the quadratic constraints of the MQConstr as nested lists."},
    {"item()", "Return the only quadratic constraint of the MQConstr.", nullptr, nullptr,
     "An MQConstr holding more than 1 constraint is refused."},
};

// The template arguments tie one spec to one text set, so each ClassDef gets its own configure and
// bind instantiation with no runtime state.
template <const ArraySpec& S, const ConstrArrayTexts& T>
void configure(PyTypeObject& t) {
    ArraySlots<S>::configure(t);
    // Set after ArraySlots<S>::configure, so the class text stands whatever that call leaves in
    // tp_doc.
    t.tp_doc = T.class_doc;
}

template <const ArraySpec& S, const ConstrArrayTexts& T>
void bind(ClassBinder& b) {
    bind_constr_array<S>(b, T);
}

}  // namespace

// The ClassDef and the ArraySpec point at each other: the class takes configure and bind
// instantiated on its spec, and the spec below stores the address of the class.
ClassDef mconstr_class{"quorvexpy.MConstr", Listing::documented, nullptr, configure<mconstr_spec, kConstrTexts>,
                       bind<mconstr_spec, kConstrTexts>};
ClassDef mqconstr_class{"quorvexpy.MQConstr", Listing::documented, nullptr, configure<mqconstr_spec, kQConstrTexts>,
                        bind<mqconstr_spec, kQConstrTexts>};

// The label and the two texts carry the class name; the remaining fields reach ArraySlots as they
// stand, through the template argument.
const ArraySpec mconstr_spec{&mconstr_class,
                             "MConstr",
                             "MConstr contains more than 1 constraint",
                             "MConstr contains no constraint",
                             true,
                             HandleKind::constr,
                             ObjectKind::lin};
const ArraySpec mqconstr_spec{&mqconstr_class,
                              "MQConstr",
                              "MQConstr contains more than 1 constraint",
                              "MQConstr contains no constraint",
                              true,
                              HandleKind::qconstr,
                              ObjectKind::qc};

}  // namespace qvx
