// What the seven handle classes share: their slots and named members, parameterised by the kind. The classes
// themselves and their texts are in handle_classes.cpp.
#pragma once

#include "classes/doc_text.hpp"
#include "core/handle.hpp"
#include "classes/class_def.hpp"

namespace qvx {

struct HandleClass {
    HandleKind kind;
    const char* label;      // "Var": the class name in the text form
    const char* name_attr;  // the attribute the text form shows; null: the index
    const char* keyword;    // the parameter name of sameAs
    const char* class_doc;
    const char* index_doc;
    DocText same_as;
    DocText get_attr;
    DocText set_attr;
};

const HandleClass& handle_class(HandleKind kind);

// Fields and slots of a handle class: size, construction, release, attribute hooks, text forms, hash, pickling.
void configure_handle(PyTypeObject& type, const HandleClass& cls);
// The named members shared by all seven classes, in binding order.
void bind_handle(ClassBinder& binder, const HandleClass& cls);

// The product of PsdVar with a coefficient matrix (model/psdvar.cpp).
void configure_psdvar_product(PyTypeObject& type);

}  // namespace qvx
