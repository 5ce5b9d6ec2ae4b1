// The seven handle classes: their names, kind codes and documentation texts.
#include "model/handle_family.hpp"
#include "classes/classes.hpp"

namespace qvx {

namespace {

// This shared note is the fifth DocText field of every getAttr and setAttr entry, so all seven
// classes print the same text for it.
constexpr const char* kAttrNote =
    "Attribute can also be read and written directly through object attributes, in this\n"
    "case, the attribute name is case-insensitive";

// handle_class indexes this array by the integer value of a kind, so each entry must sit at the
// position of its kind's value, or the kind gets the wrong texts and keyword. The fields follow
// HandleClass order: kind, label, name_attr, keyword, class and index docs, then the sameAs,
// getAttr and setAttr docs. For SOS, name_attr is null, so its text form shows the index.
// bind_handle turns the keyword into the sameAs parameter list, for example "self, var" for Var.
// Some DocText entries leave out the example or give it as nullptr.
const HandleClass kClasses[kHandleKinds] = {
    {HandleKind::var, "Var", "VarName", "var",
     "Variable in the model. The index of a variable increases from 0.\n\n"
     "Indices start at 0 and grow by one with each variable added to the model.",
     "The index position of the variable.",
     {"sameAs(var)", "Test whether the variable is the same as another variable.",
      "var: another variable.", "x = m.addVar()\nprint(x.sameAs(m.getVars()[0]))"},
     {"getAttr(attrname)", "Get the attribute value of a variable", "attrname: the name of the attribute.",
      "x = m.addVar(ub=2.0)\nprint(x.getAttr(\"UB\"))", kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value of a variable.",
      "attrname: the name of the attribute.\nattrvalue: the new value.", "x = m.addVar()\nx.setAttr(\"UB\", 1.0)",
      kAttrNote}},
    {HandleKind::constr, "Constr", "ConstrName", "constr",
     "Represents a constraint in the model.\n\n"
     "Indices start at 0 and grow by one with each constraint added to the model.",
     "The index of the constraint.",
     {"sameAs(constr)", "Test whether the constraint is the same as another constraint.",
      "constr: another constraint.", "c = m.addConstr(x + y <= 1)\nprint(c.sameAs(m.getConstrs()[0]))"},
     {"getAttr(attrname)", "Obtain the attribute value associated with the constraint.",
      "attrname: the name of the attribute.", "c = m.addConstr(x + y <= 1)\nprint(c.getAttr(\"RHS\"))", kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value associated with the constraint.",
      "attrname: the name of the attribute.\nattrvalue: the new value.",
      "c = m.addConstr(x + y <= 1)\nc.setAttr(\"RHS\", 2.0)", kAttrNote}},
    {HandleKind::qconstr, "QConstr", "QCName", "constr", "Represents a quadratic constraint in the model.",
     "The index of the quadratic constraint.",
     {"sameAs(qconstr)",
      "Test whether the quadratic constraint is the same as another quadratic constraint.",
      "qconstr: another quadratic constraint."},
     {"getAttr(attrname)", "Obtain the attribute value associated with the quadratic constraint.",
      "attrname: the name of the attribute.", "qc = m.addQConstr(x * x + y * y <= 1)\nprint(qc.getAttr(\"QCRHS\"))",
      kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value associated with the quadratic constraint.",
      "attrname: the name of the attribute.\nattrvalue: the new value.",
      "qc = m.addQConstr(x * x + y * y <= 1)\nqc.setAttr(\"QCRHS\", 2.0)", kAttrNote}},
    {HandleKind::psdvar, "PsdVar", "PsdVarName", "var",
     "Represents a positive semi-definite variable.\n\n"
     "A PsdVar is a square matrix of plain variables whose solution must be positive semidefinite.\n"
     "Multiplying it by a matrix gives a PsdExpr, for example:\n\n"
     "    x = m.addPsdVar(2)\n"
     "    expr = x * numpy.identity(x.dim)",
     "The index position of the psd variable.",
     {"sameAs(var)", "Test whether the psd variable is the same as another psd variable.",
      "var: another psd variable.", "x = m.addPsdVar(2)\nprint(x.sameAs(m.getPsdVars()[0]))"},
     {"getAttr(attrname)", "Obtain the attribute value of a psd variable.", "attrname: the name of the attribute.",
      "x = m.addPsdVar(2)\nprint(x.getAttr(\"Dim\"))", kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value of a pds variable.",
      "attrname: the name of the attribute.\nattrvalue: the new value.",
      "x = m.addPsdVar(2)\nx.setAttr(\"PsdVarName\", \"X\")", kAttrNote}},
    {HandleKind::psdconstr, "PsdConstr", "PsdCName", "constr",
     "Represents a constraint of a semi-definite programming in the model.\n\n"
     "Indices start at 0 and grow by one with each constraint added to the model.",
     "Index position of PsdConstr",
     {"sameAs(constr)", "Test whether the PsdConstr and another PsdConstr are the same",
      "constr: another PsdConstr.", "c = m.addConstr(x * C >= 1)\nprint(c.sameAs(m.getPsdConstrs()[0]))"},
     {"getAttr(attrname)", "Obtain the attribute value corresponding to a PsdConstr.",
      "attrname: the name of the attribute.", "c = m.addConstr(x * C >= 1)\nprint(c.getAttr(\"PsdCName\"))",
      kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value corresponding to the PsdConstr.",
      "attrname: the name of the attribute.\nattrvalue: the new value.",
      "c = m.addConstr(x * C >= 1)\nc.setAttr(\"PsdCName\", \"c0\")", kAttrNote}},
    {HandleKind::genconstr, "GenConstr", "GenConstrName", "genconstr", "Represent a general constraint.",
     "The index position of the general constraint.",
     {"sameAs(genconstr)",
      "Test whether the general constraint is the same as another general constraint.",
      "genconstr: another general constraint.",
      "g = m.addGenConstrIndicator(b, True, x + y <= 1)\nprint(g.sameAs(m.getGenConstrs()[0]))"},
     {"getAttr(attrname)", "Obtain the attribute value of general constraint.", "attrname: the name of the attribute.",
      nullptr, kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value of general constraint.",
      "attrname: the name of the attribute.\nattrvalue: the new value.", nullptr, kAttrNote}},
    {HandleKind::sos, "SOS", nullptr, "sos", "Represent a Special Ordered Set (SOS) constraint.",
     "The index position of the SOS constraint.",
     {"sameAs(sos)", "Test whether the SOS constraint is the same as another SOS constraint.",
      "sos: another SOS constraint.", "s = m.addSOS(QVX.SOS_TYPE1, [x, y])\nprint(s.sameAs(m.getSOSs()[0]))"},
     {"getAttr(attrname)", "Obtain the attribute value of SOS constraint.", "attrname: the name of the attribute.",
      nullptr, kAttrNote},
     {"setAttr(attrname, attrvalue)", "Set the attribute value of SOS constraint.",
      "attrname: the name of the attribute.\nattrvalue: the new value.", nullptr, kAttrNote}},
};

// There is one instantiation per kind, which gives each ClassDef a plain function pointer that
// fills the type slots from that kind's entry.
template <HandleKind K>
void configure(PyTypeObject& type) {
    configure_handle(type, handle_class(K));
}

// Also one instantiation per kind; it binds sameAs, getAttr, setAttr and index from the kind's
// entry.
template <HandleKind K>
void bind(ClassBinder& binder) {
    bind_handle(binder, handle_class(K));
}

}  // namespace

// There is no range check, so the kind must be one of the kHandleKinds values that the array
// covers.
const HandleClass& handle_class(HandleKind kind) { return kClasses[static_cast<int>(kind)]; }

// Var takes Operand as its base. configure_handle leaves tp_hash unset for var, so Var keeps the
// hashing it gets from that base.
ClassDef var_class{"quorvexpy.Var", Listing::documented, &operand_class.type, configure<HandleKind::var>,
                   bind<HandleKind::var>};
// Unlike Var, the other six handle classes have a null base. Each one passes the configure and
// bind instantiations for its own kind.
ClassDef constr_class{"quorvexpy.Constr", Listing::documented, nullptr, configure<HandleKind::constr>,
                      bind<HandleKind::constr>};
ClassDef qconstr_class{"quorvexpy.QConstr", Listing::documented, nullptr, configure<HandleKind::qconstr>,
                       bind<HandleKind::qconstr>};
ClassDef psdvar_class{"quorvexpy.PsdVar", Listing::documented, nullptr, configure<HandleKind::psdvar>,
                      bind<HandleKind::psdvar>};
ClassDef psdconstr_class{"quorvexpy.PsdConstr", Listing::documented, nullptr, configure<HandleKind::psdconstr>,
                         bind<HandleKind::psdconstr>};
ClassDef genconstr_class{"quorvexpy.GenConstr", Listing::documented, nullptr, configure<HandleKind::genconstr>,
                         bind<HandleKind::genconstr>};
ClassDef sos_class{"quorvexpy.SOS", Listing::documented, nullptr, configure<HandleKind::sos>, bind<HandleKind::sos>};

}  // namespace qvx
