# The raw-pointer view of a model. The class is defined anew on every access, as the view has always been.
# Runs with `constant`, `_ctypes`, `_env_address` and `_reload` in its namespace.


def ctypes(model, address):
    class CModelType:
        def __init__(self, model, address):
            self.model_ = model
            self.mptr_ = _ctypes.c_void_p(address)

        @constant
        def env(self):
            return _ctypes.c_void_p(_env_address(self.model_))

        @constant
        def data(self):
            return self.datap.contents

        @constant
        def datap(self):
            return _ctypes.cast(self.mptr_, _ctypes.POINTER(_ctypes.c_void_p))

        def reload(self):
            _reload(self.model_)

    return CModelType(model, address)
