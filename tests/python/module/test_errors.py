import pickle

import pytest

import quorvexpy
from quorvexpy import QuorvexError, QVX


def test_code_alone_takes_the_library_explanation():
    error = QuorvexError(-2)
    assert error.errno == -2
    assert isinstance(error.message, str) and error.message
    assert str(error) == error.message
    assert error.args == (error.message,)
    assert repr(error) == "QuorvexError({!r})".format(error.message)


def test_every_error_code_has_a_message():
    for name in vars(type(QVX.Error)):
        if not name.startswith("_"):
            code = getattr(QVX.Error, name)
            assert isinstance(QuorvexError(code).message, str)


@pytest.mark.parametrize("args, errno, message", [
    ((-2, "custom"), -2, "custom"),
    (("plain text",), -1, "plain text"),
    (("plain text", "ignored"), -1, "plain text"),
    (("caf\u00e9".encode(),), -1, "caf\u00e9"),
    ((bytearray(b"x"),), None, None),
    ((3.7, "m"), 3, "m"),
    (("12",), -1, "12"),
    ((True, "t"), 1, "t"),
    ((-(2 ** 31), "low"), -(2 ** 31), "low"),
])
def test_construction(args, errno, message):
    if errno is None:
        # Only str and bytes are messages; anything else goes through int().
        with pytest.raises((TypeError, ValueError)):
            QuorvexError(*args)
        return
    error = QuorvexError(*args)
    assert (error.errno, error.message, error.args) == (errno, message, (message,))


def test_keyword_arguments():
    error = QuorvexError(arg2="by keyword", arg1=7)
    assert (error.errno, error.message) == (7, "by keyword")


@pytest.mark.parametrize("args, kwargs, exc, text", [
    ((), {}, TypeError, "__init__() takes at least 1 positional argument (0 given)"),
    ((1, "a", 3), {}, TypeError, "__init__() takes at most 2 positional arguments (3 given)"),
    ((1, b"bytes"), {}, TypeError, "Argument 'arg2' has incorrect type (expected str, got bytes)"),
    ((1, 5), {}, TypeError, "Argument 'arg2' has incorrect type (expected str, got int)"),
    ((1,), {"arg3": 1}, TypeError, "__init__() got an unexpected keyword argument 'arg3'"),
    ((1,), {"arg1": 1}, TypeError, "__init__() got multiple values for keyword argument 'arg1'"),
    ((2 ** 31,), {}, OverflowError, None),
    ((-(2 ** 31) - 1, "m"), {}, OverflowError, None),
    ((object(),), {}, TypeError, None),
    ((b"\xff\xfe",), {}, UnicodeDecodeError, None),
])
def test_construction_errors(args, kwargs, exc, text):
    with pytest.raises(exc) as info:
        QuorvexError(*args, **kwargs)
    if text is not None:
        assert str(info.value) == text


def test_subclass_of_str_is_refused_as_message():
    class Text(str):
        pass

    with pytest.raises(TypeError, match=r"^Expected unicode, got Text$"):
        QuorvexError(Text("x"))
    with pytest.raises(TypeError, match=r"expected str, got Text"):
        QuorvexError(1, Text("x"))


def test_fields_are_read_only():
    error = QuorvexError(-3)
    for name in ("errno", "message"):
        with pytest.raises(TypeError, match="^Value is readonly$"):
            setattr(error, name, 1)
        with pytest.raises(AttributeError):
            delattr(error, name)
    assert error.errno == -3


def test_class_shape():
    assert issubclass(QuorvexError, Exception)
    assert QuorvexError.__module__ == "quorvexpy"
    assert QuorvexError.__doc__ == "Quorvex exception class to identify an error occurred in the system."
    assert QuorvexError.errno.__doc__ == (
        "\n        The error code corresponding to the current exception.\n        \n\n        ")
    assert QuorvexError.message.__doc__ == (
        "\n        Text description corresponding to the current exception\n        \n\n        ")
    assert dir(QuorvexError) == ["errno", "message"]
    # The getter method stays reachable only through the property that `constant` made of it.
    prop = QuorvexError.errno
    assert prop.fget.__qualname__ == "constant.<locals>.fget"
    assert prop.fset.__qualname__ == "constant.<locals>.fset"
    getter = prop.fget.__closure__[0].cell_contents
    assert getter.__qualname__ == "QuorvexError.errno" and getter(QuorvexError(-5)) == -5
    with pytest.raises(TypeError, match="requires a 'quorvexpy.QuorvexError' object but received a 'int'"):
        getter(5)


def test_new_error_before_init():
    error = QuorvexError.__new__(QuorvexError)
    assert error.errno == 0 and error.message is None


def test_raise_and_catch_keeps_instance_dict():
    with pytest.raises(quorvexpy.QuorvexError) as info:
        raise QuorvexError(-1000)
    info.value.note = "kept"
    restored = pickle.loads(pickle.dumps(info.value))
    assert (restored.errno, restored.message, restored.note) == (-1, info.value.message, "kept")


def test_subclass_and_reinit():
    class Mine(QuorvexError):
        pass

    error = Mine(-2, "first")
    error.__init__("second")
    assert isinstance(error, QuorvexError)
    assert (error.errno, error.message, error.args) == (-1, "second", ("second",))


def test_no_reference_leaks(assert_no_leak):
    def construct_all_ways():
        QuorvexError(-2)
        QuorvexError("text", "x")
        QuorvexError(b"bytes")
        QuorvexError(arg1=5, arg2="kw")
        for args, kwargs in (((), {}), ((1, 2), {}), ((1,), {"nope": 1}), ((b"\xff",), {}), ((2 ** 40,), {})):
            try:
                QuorvexError(*args, **kwargs)
            except (TypeError, OverflowError, UnicodeDecodeError):
                pass

    assert_no_leak(construct_all_ways)


# --- errors raised by the library say what went wrong and where, with the log off --------------------------------

def explanation(model, code):
    """The explanation of a code alone: made right after a call that succeeded, which leaves no detail behind."""
    assert model.NumVars == 1
    return QuorvexError(code).message


@pytest.fixture
def quiet_model(quiet_env):
    m = quorvexpy.Model(env=quiet_env)
    x = m.addVar(name="x")
    m.addConstr(x <= 1, "cap[0]")
    yield m
    m.dispose()


def write(path, text):
    path.write_text(text)
    return str(path)


@pytest.mark.parametrize("action, code, detail", [
    (lambda m, tmp: quorvexpy.read(write(tmp / "bad.lp", "Minimize\n obj: x\nSubject To\n c1: x >= y\nEnd\n")),
     QVX.Error.FORMAT_ERROR, "bad.lp:4: expected a number on the right-hand side"),
    (lambda m, tmp: quorvexpy.read(str(tmp / "missing.mps")), QVX.Error.FILE_READ_ERROR, "missing.mps"),
    (lambda m, tmp: m.read(write(tmp / "model.lp", "Minimize\n obj: x\nEnd\n")), QVX.Error.FORMAT_ERROR,
     "model.lp' is a model file"),
    (lambda m, tmp: m.read(write(tmp / "start.mst", "x 1\nx 2 3\n")), QVX.Error.FORMAT_ERROR,
     "start.mst:2: no variable is named 'x 2'"),
    (lambda m, tmp: m.read(write(tmp / "warm.bas", "NAME\n XU x nowhere\nENDATA\n")), QVX.Error.FORMAT_ERROR,
     "warm.bas:2: no constraint is named 'nowhere'"),
    (lambda m, tmp: m.read(write(tmp / "set.prm", "MaxTime 10\nNoSuchParam 1\n")), QVX.Error.PARAM_SET_ERROR,
     "set.prm:2: Unknown parameter 'NoSuchParam'"),
    (lambda m, tmp: m.read(write(tmp / "range.prm", "MaxTime -1\n")), QVX.Error.PARAM_SET_ERROR,
     "range.prm:1: Value -1 is outside [0, 1e+20], the range of parameter MaxTime"),
    (lambda m, tmp: setattr(m.getVars()[0], "Obj", 1e30), QVX.Error.MODEL_INPUT_ERROR,
     "Obj of variable 0 'x': Coefficient 1e+30 is refused"),
    (lambda m, tmp: setattr(m.getVars()[0], "LB", float("inf")), QVX.Error.MODEL_INPUT_ERROR,
     "LB of variable 0 'x': Lower bound inf is refused"),
    (lambda m, tmp: setattr(m.getConstrs()[0], "RHS", float("nan")), QVX.Error.MODEL_INPUT_ERROR,
     "RHS of constraint 0 'cap[0]': A bound is NaN"),
    (lambda m, tmp: m.addVars(3, lb=[0, float("inf"), 0], name="w"), QVX.Error.MODEL_INPUT_ERROR,
     "Lower bound inf is refused: it means +infinity, which no value meets (for 'w[1]')"),
], ids=["lp-line", "missing-file", "model-file-into-model", "start-line", "basis-line", "param-line", "param-range",
        "obj-1e30", "lb-inf", "rhs-nan", "addvars-lb"])
def test_library_errors_carry_their_detail(quiet_model, tmp_path, action, code, detail):
    with pytest.raises(QuorvexError) as caught:
        action(quiet_model, tmp_path)
    error = caught.value
    assert error.errno == code
    # What was refused first, then the code's explanation.
    assert error.message.endswith(". " + explanation(quiet_model, code))
    assert detail in error.message.split(". ")[0]
    assert str(error) == error.message


def refusal(action):
    with pytest.raises(Exception) as caught:
        action()
    return caught.value


def test_misuse_says_what_is_accepted(quiet_model, tmp_path):
    """Where the text is the library's or the interpreter's, it names what was wrong and what is accepted; where it
    is fixed (an invalid sense), a note says it."""
    import pathlib

    import numpy as np

    m = quiet_model
    x = m.getVars()[0]
    error = refusal(lambda: quorvexpy.read(pathlib.Path(tmp_path / "model.lp")))
    assert isinstance(error, TypeError) and str(error) == "file name must be a str, not PosixPath"
    error = refusal(lambda: m.addVar(vtype="real"))
    assert error.errno == QVX.Error.MODEL_INPUT_ERROR
    assert error.message.startswith("Variable type 'r' is none of C (continuous), B (binary), I (integer)")
    error = refusal(lambda: setattr(x, "UB", None))
    assert error.message.startswith("UB of variable 0 'x': A bound is NaN (a missing value, or None from Python)")
    xs = m.addMVar(2)
    error = refusal(lambda: m.addMConstr(np.ones((2, 2)), xs, "less", np.ones(2)))
    assert error.message == "Invalid sense `less`"
    assert error.__notes__ == ["A sense is one of '<', '>' and '=' (QVX.LESS_EQUAL, QVX.GREATER_EQUAL, QVX.EQUAL)."]


@pytest.mark.parametrize("compare, op", [(lambda e, b: e <= b, "<="), (lambda e, b: e >= b, ">="),
                                         (lambda e, b: b >= e, "<=")])
def test_a_comparison_of_shapes_that_do_not_broadcast_names_them(quiet_model, compare, op):
    import numpy as np

    xs = quiet_model.addMVar(2)
    with pytest.raises(ValueError) as caught:
        compare(np.ones((2, 2)) @ xs, np.ones(3))
    assert str(caught.value) == (f"`{op}` compares MLinExpr of shape (2,) with ndarray of shape (3,): the other side "
                                 "needs shape (2,), or one that broadcasts to it")
    # Shapes that broadcast, and other failures of the subtraction, are as they were.
    assert (np.ones((2, 2)) @ xs <= np.ones(1)).__class__.__name__ == "TempConstr"
    with pytest.raises(TypeError, match="unsupported operand type"):
        xs <= "text"
