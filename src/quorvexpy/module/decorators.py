# Read-only property decorators and documented class listings. Runs in a namespace of its own, so none of these
# names becomes an attribute of the module.


def constant(f):
    def fset(self, value):
        raise TypeError("Value is readonly")

    def fget(self):
        return f(self)

    return property(fget, fset, None, f.__doc__)


def documented_constant(doc):
    def constant(f):
        def fset(self, value):
            raise TypeError("Value is readonly")

        def fget(self):
            return f(self)

        return property(fget, fset, None, doc)

    return constant


def signature(args):
    def change_signature(method):
        method.__text_signature__ = "{}({})".format(method.__name__, args)
        return method

    return change_signature


def internal(f):
    f.__text_signature__ = "__internal__"
    f.__doc__ = ""
    return f


def get_documented_fields(cls):
    fields = []
    for name in type.__dir__(cls):
        attr = getattr(cls, name)
        if name not in cls.__dict__:
            continue
        if hasattr(super(cls), name):
            continue
        if getattr(attr, "__text_signature__", None) == "__internal__":
            continue
        # From 3.13 on the interpreter shows a C finaliser as a method __del__ with a text of its own.
        if name == "__del__" and isinstance(attr, type(object.__init__)):
            continue
        if isinstance(attr, property) or hasattr(attr, "__call__"):
            if attr.__doc__ is not None and len(attr.__doc__) > 0:
                fields.append(name)
    return fields


def __getmetaclass__(cls):
    class MetaClass(type):
        def __dir__(self):
            return get_documented_fields(cls)

    return MetaClass
