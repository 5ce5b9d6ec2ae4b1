// The Model methods a running callback uses (`_cbCutP` ... `terminate`), bound in the class's member order.
#pragma once

#include "model/model_members.hpp"

namespace qvx {

void bind_callback_methods(ClassBinder& binder);

}  // namespace qvx
