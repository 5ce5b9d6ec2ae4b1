import inspect
import pickle
import pydoc

import pytest

import quorvexpy

LISTED = ["QuorvexError", "tuplelist", "tupledict", "Var", "MVar", "PsdVar", "Constr", "QConstr", "MConstr",
          "MQConstr", "SOS", "GenConstr", "PsdConstr", "LinExpr", "QuadExpr", "MLinExpr", "MQuadExpr", "PsdExpr",
          "TempConstr", "Column", "Env", "Model"]
UNLISTED = ["Operand", "List", "ParamClass"]


@pytest.mark.parametrize("name", LISTED)
def test_listed_classes_get_their_own_metaclass(name):
    cls = getattr(quorvexpy, name)
    meta = type(cls)
    assert meta.__name__ == "MetaClass" and meta.__bases__ == (type,)
    assert meta.__qualname__ == "__getmetaclass__.<locals>.MetaClass" and meta.__module__ == "quorvexpy"
    assert meta.__dir__.__qualname__ == "__getmetaclass__.<locals>.MetaClass.__dir__"
    assert [type(getattr(quorvexpy, other)) for other in LISTED].count(meta) == 1
    # Each call builds a new class; the installed one stays.
    made = cls.__getmetaclass__(None)
    assert made is not meta and made.__name__ == "MetaClass" and type(cls) is meta
    assert cls.__getmetaclass__.__doc__ is None


@pytest.mark.parametrize("name", UNLISTED)
def test_unlisted_classes_keep_the_plain_type(name):
    cls = getattr(quorvexpy, name)
    assert type(cls) is type and "__getmetaclass__" not in vars(cls)


def test_dir_lists_documented_own_members():
    assert dir(quorvexpy.QuorvexError) == ["errno", "message"]
    # Undocumented and inherited members stay out of the listing, interpreter machinery too.
    assert dir(quorvexpy.Var) == ["index", "sameAs"] or "getAttr" in dir(quorvexpy.Var)
    assert not {"__getmetaclass__", "__init__", "__add__", "__array_priority__"} & set(dir(quorvexpy.Var))
    # An unlisted class keeps the interpreter's listing.
    assert "__array_priority__" in dir(quorvexpy.Operand) and "__init__" in dir(quorvexpy.Operand)


def test_listing_follows_later_members():
    class Derived(quorvexpy.Var):
        def documented(self):
            """Shows up only in Derived's own namespace."""

    # The metaclass is Var's and lists Var's members, not the subclass's.
    assert type(Derived) is type(quorvexpy.Var)
    assert dir(Derived) == dir(quorvexpy.Var)


def test_instance_dir_is_the_usual_one():
    error = quorvexpy.QuorvexError(-1)
    assert "with_traceback" in dir(error) and "errno" in dir(error)


def test_classes_with_different_metaclasses_do_not_mix():
    with pytest.raises(TypeError, match="metaclass conflict"):
        class Both(quorvexpy.Var, quorvexpy.Constr):
            pass


def test_getmetaclass_is_a_function_like_member():
    method = quorvexpy.Var.__getmetaclass__
    assert method.__name__ == "__getmetaclass__" and method.__qualname__ == "Var.__getmetaclass__"
    assert method.__module__ == "quorvexpy"
    assert str(inspect.signature(method)) == "(self)"
    assert method.__defaults__ is None and method.__kwdefaults__ is None
    bound = quorvexpy.Var().__getmetaclass__
    assert bound.__self__.__class__ is quorvexpy.Var and bound.__func__ is method
    assert str(inspect.signature(bound)) == "()"
    assert isinstance(bound(), type)
    assert pickle.loads(pickle.dumps(method)) is method


@pytest.mark.parametrize("args, kwargs, text", [
    ((), {}, "__getmetaclass__() takes exactly 1 positional argument (0 given)"),
    ((1, 2), {}, "__getmetaclass__() takes exactly 0 positional arguments (1 given)"),
    ((1,), {"self": 2}, "__getmetaclass__() got multiple values for keyword argument 'self'"),
    ((1,), {"other": 2}, "__getmetaclass__() got an unexpected keyword argument 'other'"),
])
def test_function_argument_errors(args, kwargs, text):
    with pytest.raises(TypeError) as info:
        quorvexpy.Var.__getmetaclass__(*args, **kwargs)
    assert str(info.value) == text


@pytest.mark.parametrize("call, text", [
    (lambda m, x, v: m.addConstr(1, 2, 3), "addConstr() takes at most 2 positional arguments (3 given)"),
    (lambda m, x, v: m.addConstr(), "addConstr() takes at least 1 positional argument (0 given)"),
    (lambda m, x, v: m.addVar(*range(7)), "addVar() takes at most 6 positional arguments (7 given)"),
    (lambda m, x, v: m.addMVar(), "addMVar() takes at least 1 positional argument (0 given)"),
    (lambda m, x, v: m.addQConstr(*range(5)), "addQConstr() takes at most 4 positional arguments (5 given)"),
    (lambda m, x, v: x.sum(1, 2, 3), "sum() takes at most 1 positional argument (3 given)"),
    (lambda m, x, v: m.getVars(1), "getVars() takes exactly 0 positional arguments (1 given)"),
    (lambda m, x, v: v.__reduce__(1), "__reduce__() takes exactly 0 positional arguments (1 given)"),
    (lambda m, x, v: v.__setstate__(), "__setstate__() takes exactly 1 positional argument (0 given)"),
])
def test_method_argument_counts_leave_out_the_instance(m, call, text):
    x = m.addMVar(2)
    with pytest.raises(TypeError) as info:
        call(m, x, m.addVar())
    assert str(info.value) == text


def test_function_attributes_are_settable():
    method = quorvexpy.Constr.__getmetaclass__
    try:
        method.__doc__ = "Now documented."
        method.__text_signature__ = "__internal__"
        assert method.__dict__ == {"__text_signature__": "__internal__"}
        # Marked internal: documented, but still not listed.
        assert "__getmetaclass__" not in dir(quorvexpy.Constr)
        del method.__text_signature__
        assert "__getmetaclass__" in dir(quorvexpy.Constr)
        with pytest.raises(TypeError):
            method.__defaults__ = [1]
        method.__defaults__ = (None,)
        assert method() is not type(quorvexpy.Constr)
    finally:
        method.__doc__ = None
        method.__defaults__ = None
    assert "__getmetaclass__" not in dir(quorvexpy.Constr)
    assert "__getmetaclass__(self)" in pydoc.plain(pydoc.render_doc(method))


def test_function_calls_do_not_leak(assert_no_leak):
    method = quorvexpy.Var.__getmetaclass__

    def call_all_ways():
        method(None)
        method(self=None)
        for args, kwargs in (((), {}), ((1, 2), {}), ((1,), {"x": 1})):
            try:
                method(*args, **kwargs)
            except TypeError:
                pass

    assert_no_leak(call_all_ways, rounds=500)
