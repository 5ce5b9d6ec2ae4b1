// Model: construction, copies, release, the handle lists and attribute syntax.
#include "model/model_members.hpp"
#include "py/compat.hpp"

#include "env/env.hpp"
#include "env/params.hpp"
#include "model/callback_methods.hpp"
#include "classes/doc_text.hpp"
#include "classes/pickle_refusal.hpp"
#include "classes/classes.hpp"
#include "base/state.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "py/function.hpp"
#include "solver/call.hpp"

#include <cstddef>

namespace qvx {

py::Ref none() { return py::Ref::borrow(Py_None); }

namespace {

PyObject* model_type() { return reinterpret_cast<PyObject*>(&model_class.type); }

// The object fields in declaration order, for traversal and clearing.
template <class Visit>
int for_each_field(ModelObject* m, Visit&& visit) {
    PyObject** fields[] = {&m->Params,        &m->params,     &m->envobj_,       &m->attrs_,
                           &m->callback_,     &m->usersol_,   &m->varlist_,      &m->constrlist_,
                           &m->qconstrlist_,  &m->soslist_,   &m->genconstrlist_, &m->psdvarlist_,
                           &m->psdconstrlist_};
    for (PyObject** field : fields)
        if (int result = visit(field)) return result;
    return 0;
}

void set_field(PyObject*& field, py::Ref value) { Py_SETREF(field, value.release()); }

PyObject* model_new_object(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    for_each_field(as_model(self), [](PyObject** field) {
        *field = Py_NewRef(Py_None);
        return 0;
    });
    return self;
}

int model_traverse(PyObject* self, visitproc visit, void* arg) {
    return for_each_field(as_model(self), [&](PyObject** field) { return *field ? visit(*field, arg) : 0; });
}

int model_clear(PyObject* self) {
    for_each_field(as_model(self), [](PyObject** field) {
        Py_SETREF(*field, Py_NewRef(Py_None));
        return 0;
    });
    return 0;
}

// A disposed or freed model leaves the model list, so that a program that keeps making models keeps no memory for
// them. The list holds weak references: it keeps no model alive. The most recent models are the likeliest to go,
// so the search runs from the end. The referent is read from the reference itself: in deallocation the accessor
// already answers None, and the collector clears the references to the models it frees before they are deallocated,
// so entries whose model is gone are dropped on the way. No Python code runs here (the model may be in its
// deallocation).
void unlist(PyObject* self) noexcept {
    PyObject* list = state().model_list.get();
    if (!list || !PyList_Check(list)) return;
    for (Py_ssize_t i = PyList_GET_SIZE(list) - 1; i >= 0; --i) {
        const PyObject* referent = reinterpret_cast<PyWeakReference*>(PyList_GET_ITEM(list, i))->wr_object;
        if (referent != self && referent != Py_None) continue;
        PyList_SetSlice(list, i, i + 1, nullptr);  // shrinking a list only frees the weak reference
        if (referent == self) return;
    }
}

// The core references the model holds itself: its own, its parameter accessor's and its listed handles', each
// counted only while nothing else refers to the object that holds it (a handle list a program took with getVars
// holds its handles for the program).
Py_ssize_t own_core_references(const ModelObject* m) {
    ModelCore* core = m->core_;
    Py_ssize_t own = 1;
    auto count_params = [&](PyObject* params, Py_ssize_t fields) {
        if (paramclass_core(params) == core && Py_REFCNT(params) == fields) ++own;
    };
    if (m->Params == m->params) {
        count_params(m->Params, 2);
    } else {
        count_params(m->Params, 1);
        count_params(m->params, 1);
    }
    for (PyObject* list : {m->varlist_, m->constrlist_, m->qconstrlist_, m->soslist_, m->genconstrlist_,
                           m->psdvarlist_, m->psdconstrlist_}) {
        if (!PyList_Check(list) || Py_REFCNT(list) != 1) continue;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
            PyObject* item = PyList_GET_ITEM(list, i);
            HandleKind kind;
            if (Py_REFCNT(item) == 1 && handle_kind(item, &kind) && as_handle(item)->mdl_ == core) ++own;
        }
    }
    return own;
}

// Whether something the program still holds (a handle, the parameter accessor, an expression or array of handles)
// keeps the library model in use after the Model object goes.
bool model_in_use_elsewhere(const ModelObject* m) {
    return m->owned_ == 1 && m->core_ && m->core_->refs() > own_core_references(m);
}

// A model nothing else refers to is disposed (by name, as a subclass may extend dispose). One whose handles or
// parameters are still held is left to its core, which frees the library model with the last of them.
void model_finalize(PyObject* self) {
    if (model_in_use_elsewhere(as_model(self))) return;
    PyObject* pending = py::take_error();
    py::Ref result = py::Ref::steal(PyObject_CallMethod(self, "dispose", nullptr));
    if (!result) {
        py::Ref where = py::Ref::steal(PyUnicode_FromString("quorvexpy.Model.__del__"));
        PyErr_WriteUnraisable(where.get());
    }
    py::set_error(pending);
}

void release_library_model(ModelObject* m) noexcept {
    if (m->owned_ != 1) return;
    m->owned_ = 0;
    QVXfreemodel(m->mdl_);
    m->core_->kill();
}

void model_dealloc(PyObject* self) {
    if (PyObject_CallFinalizerFromDealloc(self) < 0) return;  // resurrected
    PyObject_GC_UnTrack(self);
    ModelObject* m = as_model(self);
    // No Python call here: any reference taken to the object now would free it a second time. A library model the
    // finaliser did not dispose (its dispose failed, or handles are still held) is freed by the core with its last
    // reference.
    unlist(self);
    if (m->weakreflist) PyObject_ClearWeakRefs(self);
    model_clear(self);
    if (m->core_) m->core_->decref();
    Py_TYPE(self)->tp_free(self);
}

// Frees the library model when the model owns it; later uses through the core (handles included) raise. The
// library model must stay while a solve (or a callback inside one) is using it.
void dispose_model(ModelObject* m) {
    if (m->owned_ == 1) m->core_->use_exclusive();
    release_library_model(m);
}

void initialize(ModelObject* m) {
    set_field(m->attrs_, py::check(PyDict_New()));
    for (PyObject** list : {&m->varlist_, &m->constrlist_, &m->qconstrlist_, &m->soslist_, &m->genconstrlist_,
                            &m->psdvarlist_, &m->psdconstrlist_})
        set_field(*list, py::check(PyList_New(0)));
}

void bind_params(ModelObject* m) {
    py::Ref params = new_paramclass(m->core_);
    set_field(m->Params, params);
    set_field(m->params, params);
}

std::int32_t model_count(PyObject* self, const char* name) {
    py::Ref attr = py::check(PyUnicode_InternFromString(name));
    py::Ref value = py::check(PyObject_CallMethod(self, "getAttr", "O", attr.get()));
    return py::to_int(value.get());
}

py::Ref handle_list(HandleKind kind, ModelCore* core, std::int32_t count) {
    py::Ref list = py::check(PyList_New(count));
    for (std::int32_t i = 0; i < count; ++i) PyList_SET_ITEM(list.get(), i, new_handle(kind, core, i).release());
    return list;
}

void populate(PyObject* self) {
    const std::int32_t rows = model_count(self, "NumConstrs");
    const std::int32_t vars = model_count(self, "NumVars");
    const std::int32_t psdvars = model_count(self, "NumPsdVars");
    const std::int32_t soss = model_count(self, "NumSOS");
    const std::int32_t genconstrs = model_count(self, "NumGenConstrs");
    ModelObject* m = as_model(self);
    ModelCore* core = m->core_;
    set_field(m->constrlist_, handle_list(HandleKind::constr, core, rows));
    set_field(m->qconstrlist_, handle_list(HandleKind::qconstr, core, rows));
    set_field(m->psdconstrlist_, handle_list(HandleKind::psdconstr, core, rows));
    set_field(m->soslist_, handle_list(HandleKind::sos, core, soss));
    set_field(m->genconstrlist_, handle_list(HandleKind::genconstr, core, genconstrs));
    set_field(m->varlist_, handle_list(HandleKind::var, core, vars));
    set_field(m->psdvarlist_, handle_list(HandleKind::psdvar, core, psdvars));
}

py::Ref make_shell() {
    py::Ref kwargs = py::check(Py_BuildValue("{s:O}", "empty", Py_True));
    py::Ref args = py::check(PyTuple_New(0));
    return py::check(PyObject_Call(model_type(), args.get(), kwargs.get()));
}

int model_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::entry_status([&] {
        static const py::Signature* signature = new py::Signature("name, env, empty");
        py::Ref defaults = py::check(Py_BuildValue("(sOO)", "", Py_None, Py_False));
        PyObject* arg[3];
        signature->bind_call("__init__", args, kwargs, defaults.get(), nullptr, arg);
        py::check_str_argument(arg[0], "name");
        py::check_argument(arg[1], &env_class.type, "env");
        const int empty = py::check_status(PyObject_IsTrue(arg[2]));

        ModelObject* m = as_model(self);
        // A second __init__ on a live model frees its library model first instead of losing it.
        const bool listed = m->owned_ == 1;
        dispose_model(m);
        if (m->core_) {
            m->core_->decref();
            m->core_ = nullptr;
        }
        m->owned_ = 0;
        m->mdl_ = nullptr;
        set_field(m->envobj_, arg[1] == Py_None ? default_env(true) : py::Ref::borrow(arg[1]));
        if (empty) return;
        initialize(m);
        py::Ref name = str2chars(arg[0]);
        QVXenv* env = live_env(m->envobj_);
        solver::call(QVXnewmodel(env, &m->mdl_, PyBytes_AS_STRING(name.get()), 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr));
        m->core_ = ModelCore::create(m->mdl_);
        m->core_->own();
        m->owned_ = 1;
        bind_params(m);
        if (listed) unlist(self);
        py::Ref entry = py::check(PyWeakref_NewRef(self, nullptr));
        py::check_status(PyList_Append(state().model_list.get(), entry.get()));
    });
}

bool starts_with_dunder(PyObject* name) {
    return PyUnicode_GET_LENGTH(name) >= 2 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, 1) == '_';
}

bool is_private(PyObject* name) { return PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) == '_'; }

// The private-attribute dictionary; a shell has none.
PyObject* private_attrs(PyObject* self) {
    PyObject* attrs = as_model(self)->attrs_;
    if (attrs == Py_None) py::raise(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return attrs;
}

// Attribute reads that ordinary look-up does not answer: "__" names are the interpreter's, "_" names private values,
// anything else a solver attribute of the model.
py::Ref model_getattr(PyObject* self, PyObject* name) {
    if (name == Py_None)
        py::raise_format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", "startswith");
    if (starts_with_dunder(name)) return py::check(PyObject_GenericGetAttr(self, name));
    if (is_private(name)) return py::check(PyObject_GetItem(private_attrs(self), name));
    return py::check(PyObject_CallMethod(self, "getAttr", "O", name));
}

PyObject* model_getattro(PyObject* self, PyObject* name) {
    PyObject* value;
    if (Py_TYPE(self) == &model_class.type &&
        read_before_members(as_model(self)->core_, Py_TYPE(self), name, ObjectKind::model, 0, &value))
        return value;
    PyObject* found = py::generic_attr_or_null(self, name);
    if (found || PyErr_Occurred()) return found;
    return py::entry([&] { return model_getattr(self, name); });
}

int model_setattro(PyObject* self, PyObject* name, PyObject* value) {
    if (!value || starts_with_dunder(name)) return PyObject_GenericSetAttr(self, name, value);
    return py::entry_status([&] {
        if (is_private(name)) {
            py::check_status(PyObject_SetItem(private_attrs(self), name, value));
            return;
        }
        py::check(PyObject_CallMethod(self, "setAttr", "OO", name, value));
    });
}

PyObject* getattr_method(PyObject* self, PyObject* name) {
    return py::entry([&] {
        py::check_str_argument(name, "name");
        return model_getattr(self, name);
    });
}

constexpr char kModelPickleMessage[] = "self.cbdata_,self.mdl_ cannot be converted to a Python object for pickling";

PyMethodDef model_methods[] = {
    {"__getattr__", getattr_method, METH_O, nullptr},
    QVX_PICKLE_REFUSAL(kModelPickleMessage),
    {nullptr, nullptr, 0, nullptr},
};

PyObject* get_params(PyObject* self, void* field) {
    return Py_NewRef(*reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + reinterpret_cast<std::size_t>(field)));
}

int set_params(PyObject* self, PyObject* value, void* field) {
    return py::entry_status([&] {
        if (value) py::check_cast(value, &paramclass_class.type);
        PyObject*& slot =
            *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + reinterpret_cast<std::size_t>(field));
        Py_SETREF(slot, Py_NewRef(value ? value : Py_None));
    });
}

PyGetSetDef model_getset[] = {
    {"Params", get_params, set_params, nullptr, reinterpret_cast<void*>(offsetof(ModelObject, Params))},
    {"params", get_params, set_params, nullptr, reinterpret_cast<void*>(offsetof(ModelObject, params))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

py::Ref copy(const py::Call& call) {
    QVXmodel* source = model_core(call[0]).use();
    py::Ref shell = make_shell();
    ModelObject* m = as_model(shell.get());
    m->mdl_ = QVXcopymodel(source);
    if (!m->mdl_) raise_quorvex_error(QVX_NOMEMORY);
    reload(shell.get());
    return shell;
}

py::Ref dispose(const py::Call& call) {
    ModelObject* m = as_model(call[0]);
    if (m->owned_ != 1) return none();
    dispose_model(m);
    unlist(call[0]);
    return none();
}

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(ModelObject);
    t.tp_weaklistoffset = offsetof(ModelObject, weakreflist);
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_new = model_new_object;
    t.tp_init = model_init;
    t.tp_traverse = model_traverse;
    t.tp_clear = model_clear;
    t.tp_finalize = model_finalize;
    t.tp_dealloc = model_dealloc;
    t.tp_getattro = model_getattro;
    t.tp_setattro = model_setattro;
    t.tp_methods = model_methods;
    t.tp_getset = model_getset;
    t.tp_doc = "Represents a mathematical optimization model.";
}

void bind(ClassBinder& b) {
    bind_raw_pointer_view(b);
    set_doc(b.method({"copy", "self", copy}),
            {"copy()", "Return a copy of a Model.", nullptr, "m2 = m.copy()",
             "Copying a Model will consume more memory resources."});
    set_doc(b.method({"dispose", "self", dispose}),
            {"dispose()", "Release the resources associated with the Model.", nullptr, "m.dispose()"});
    bind_building(b);
    bind_handle_lists(b);
    bind_queries(b);
    bind_objective(b);
    bind_objective_query(b);
    bind_attribute_access(b);
    bind_parameters(b);
    bind_solving(b);
    bind_callback_methods(b);
    bind_model_files(b);
}

constexpr const char* kInitDoc = R"(
        SIGNATURE:
            Model(name="", env=None, empty=False)
        
        PURPOSE:
            Create a Model.
        
        ARGUMENTS:
            name: the name of the model.
            env: the environment the model is created under; None uses the default environment.
            empty: True makes a model without a solver model (used internally).
        
        EXAMPLE:
            m = Model("diet")
        )";

}  // namespace

ClassDef model_class{"quorvexpy.Model", Listing::documented, nullptr, configure, bind, kInitDoc};

ModelCore& model_core(PyObject* model) {
    ModelCore* core = as_model(model)->core_;
    if (!core) raise_model_error(kModelDisposedMessage);
    core->use();
    return *core;
}

QVXenv* model_env(PyObject* model) { return QVXgetenv(model_core(model).use()); }

void reload(PyObject* self) {
    ModelObject* m = as_model(self);
    // Without a library model there is nothing to own or to mirror; a model being solved keeps its lists.
    if (!m->mdl_) raise_model_error(kModelDisposedMessage);
    // The pointer of a disposed model is freed: it is no model to take over.
    if (m->core_ && !m->core_->alive() && m->core_->raw() == m->mdl_) raise_model_error(kModelDisposedMessage);
    if (m->core_ && m->core_->solving()) m->core_->raise_busy();
    initialize(m);
    // A pointer stored through the raw-pointer view replaces the model: handles of the old one no longer apply.
    if (m->core_ && m->core_->raw() != m->mdl_) {
        m->core_->kill();
        m->core_->decref();
        m->core_ = nullptr;
    }
    if (!m->core_) m->core_ = ModelCore::create(m->mdl_);
    m->core_->own();
    m->owned_ = 1;
    populate(self);
    bind_params(m);
}

py::Ref model_new(QVXmodel* mdl) {
    py::Ref shell;
    try {
        shell = make_shell();
    } catch (...) {
        QVXfreemodel(mdl);
        throw;
    }
    as_model(shell.get())->mdl_ = mdl;
    reload(shell.get());
    return shell;
}

HandleKind attr_type(PyObject* object) {
    HandleKind kind;
    if (!handle_kind(object, &kind))
        py::raise_format(PyExc_TypeError, "type %s temporary not support", py::type_name(Py_TYPE(object)));
    return kind;
}

}  // namespace qvx
