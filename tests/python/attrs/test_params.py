import pytest

import quorvexpy
from quorvexpy import Env, QuorvexError


@pytest.fixture
def env():
    environment = Env()
    yield environment
    environment.dispose()


def written(env, tmp_path):
    path = tmp_path / "p.prm"
    env.writeParams(str(path))
    return [line for line in path.read_text().splitlines() if not line.startswith("#")]


@pytest.mark.parametrize("name, canonical", [
    ("MaxTime", "MaxTime"), ("maxtime", "MaxTime"), ("MAXTIME", "MaxTime"),
    ("MIP/GapAbs", "MIP/GapAbs"), ("mip_gapabs", "MIP/GapAbs"), ("MIP_GAPABS", "MIP/GapAbs"), ("mip/GAPabs", "MIP/GapAbs"),
    ("MaxTi*", "MaxTime"), ("max?ime", "MaxTime"), ("ipm_maxit*", "IPM/MaxIterations"), ("*cutoff", "MIP/Cutoff"),
])
def test_a_single_match_is_set_under_its_canonical_name(env, capsys, tmp_path, name, canonical):
    assert env.setParam(name, 1) is True
    assert capsys.readouterr().out == f"Set parameter {canonical} to value 1\n"
    assert written(env, tmp_path) == [f"{canonical} 1"]


@pytest.mark.parametrize("name, printed", [
    ("MaxTi", []),
    ("Max*Time*x", []),
    ("MIP/Gap*", ["Matching parameters: ['MIP/GapAbs', 'MIP/GapRel']"]),
    ("*tolerance", ["Matching parameters: ['SPX/PrimalTolerance', 'SPX/DualTolerance', 'IPM/PrimalTolerance', "
                    "'IPM/DualTolerance', 'IPM/GapTolerance', 'MIP/IntegerTolerance', 'MIP/ObjectiveTolerance']"]),
])
def test_no_single_match_changes_nothing(env, capsys, tmp_path, name, printed):
    assert env.setParam(name, 1) is False
    assert capsys.readouterr().out.splitlines() == printed + [f"No parameters matching '{name}' found"]
    assert written(env, tmp_path) == []


def test_an_exact_name_is_not_read_as_a_pattern(env, capsys):
    # "[" would be a wildcard set, but an exact name wins before any matching.
    assert env.setParam("Method", 1) is True
    assert env.setParam("Method[", 1) is False


@pytest.mark.parametrize("name, value, shown, stored", [
    ("Method", 2.7, "2.7", "Method 2"),
    ("Method", "3", "3", "Method 3"),
    ("Method", True, "True", "Method 1"),
    ("MaxTime", 7, "7", "MaxTime 7"),
    ("MaxTime", "2.5", "2.5", "MaxTime 2.5"),
    ("LogToConsole", 0.0, "0.0", "LogToConsole 0"),
])
def test_values_convert_to_the_parameter_type(env, capsys, tmp_path, name, value, shown, stored):
    assert env.setParam(name, value) is True
    assert capsys.readouterr().out == f"Set parameter {name} to value {shown}\n"
    assert written(env, tmp_path) == [stored]


def test_string_parameter_takes_the_text_of_any_value(env, capsys, tmp_path):
    log = tmp_path / "5"
    env.setParam("LogFile", str(log))
    env.setParam("logfile", "")
    assert capsys.readouterr().out.splitlines()[0] == f"Set parameter LogFile to value {log}"


@pytest.mark.parametrize("name, value, error", [
    ("Method", "fast", ValueError),
    ("Method", 2 ** 40, OverflowError),
    ("Method", None, TypeError),
    ("MaxTime", "soon", ValueError),
    ("MaxTime", [1], TypeError),
])
def test_a_value_that_does_not_convert_raises_after_the_line_is_printed(env, capsys, tmp_path, name, value, error):
    with pytest.raises(error):
        env.setParam(name, value)
    assert capsys.readouterr().out.startswith(f"Set parameter {name} to value ")
    assert written(env, tmp_path) == []


def test_library_refusal_raises_quorvex_error(env, capsys):
    with pytest.raises(QuorvexError) as error:
        env.setParam("Method", 17)
    assert error.value.errno == quorvexpy.QVX.Error.PARAM_SET_ERROR


@pytest.mark.parametrize("word", ["default", "DEFAULT", "Default"])
def test_default_restores_and_prints_the_library_default(env, capsys, tmp_path, word):
    env.setParam("MaxTime", 5)
    env.setParam("MIP/GapRel", 0.5)
    env.setParam("LogToConsole", 0)
    capsys.readouterr()
    env.setParam("maxtime", word)
    env.setParam("MIP/GapRel", word)
    env.setParam("LogToConsole", word)
    env.setParam("LogFile", word)
    assert capsys.readouterr().out.splitlines() == [
        "Set parameter MaxTime to value 1e+20",
        "Set parameter MIP/GapRel to value 0.0001",
        "Set parameter LogToConsole to value 1",
        "Set parameter LogFile to value ",
    ]
    assert written(env, tmp_path) == []


def test_a_name_that_is_not_a_string_fails_like_the_interpreter(env):
    with pytest.raises(AttributeError):
        env.setParam(3, 1)


def test_unbound_accessor_refuses_access():
    accessor = quorvexpy.ParamClass()
    with pytest.raises(QuorvexError):
        accessor.MaxTime
    with pytest.raises(AttributeError) as error:
        accessor.NoSuchParam
    assert str(error.value) == "Param `NoSuchParam` does not exist"
    with pytest.raises(AttributeError):
        del accessor.MaxTime


@pytest.fixture
def model():
    instance = quorvexpy.Model()
    yield instance
    instance.dispose()


@pytest.mark.parametrize("name, expected", [
    ("MaxTime", 1e20), ("maxtime", 1e20), ("Method", -1), ("MIP_GapRel", 1e-4), ("mip/gaprel", 1e-4),
    ("LogFile", ""), ("MaxTi*", 1e20),
])
def test_params_accessor_reads_typed_values(model, name, expected):
    value = getattr(model.Params, name)
    assert value == expected and type(value) is type(expected)
    assert model.params.__getattr__(name) == expected


def test_params_accessor_assignment(model, capsys):
    model.Params.MaxTime = 30
    model.params.method = "2"
    model.Params.NoSuchParam = 1
    assert capsys.readouterr().out.splitlines() == [
        "Set parameter MaxTime to value 30",
        "Set parameter Method to value 2",
        "No parameters matching 'NoSuchParam' found",
    ]
    assert (model.Params.MaxTime, model.Params.Method) == (30.0, 2)
    with pytest.raises(AttributeError) as error:
        model.Params.NoSuchParam
    assert str(error.value) == "Param `NoSuchParam` does not exist"
    with pytest.raises(AttributeError):
        getattr(model.Params, "MIP_Gap*")
    capsys.readouterr()


def test_params_accessor_of_a_disposed_model_raises():
    instance = quorvexpy.Model()
    accessor = instance.Params
    instance.dispose()
    with pytest.raises(QuorvexError):
        accessor.MaxTime
    with pytest.raises(QuorvexError):
        accessor.MaxTime = 1


def test_parameter_access_does_not_leak(model, assert_no_leak, monkeypatch):
    class Discard:
        def write(self, text):
            return len(text)

        def flush(self):
            pass

    monkeypatch.setattr("sys.stdout", Discard())
    env = Env()

    def cycle():
        env.setParam("MaxTime", 5)
        env.setParam("mip_gap*", 1)
        env.setParam("Method", "default")
        model.Params.MaxTime = 2
        model.Params.MaxTime
        model.Params.LogFile

    assert_no_leak(cycle, rounds=20000)


def test_a_text_with_a_nul_character_is_announced_then_refused(env, capsys, tmp_path):
    with pytest.raises(ValueError, match="embedded null character"):
        env.setParam("LogFile", str(tmp_path / "a\0b"))
    assert capsys.readouterr().out == f"Set parameter LogFile to value {tmp_path / 'a'}\0b\n"
    assert written(env, tmp_path) == []
