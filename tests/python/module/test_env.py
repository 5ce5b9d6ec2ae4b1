import collections
import pickle

import pytest

import quorvexpy
from quorvexpy import Env, QuorvexError


def written_params(env, tmp_path):
    """The non-default parameters of an environment, as its parameter file lists them."""
    path = tmp_path / "env.prm"
    env.writeParams(str(path))
    return [line for line in path.read_text().splitlines() if not line.startswith("#")]


def test_params_argument_sets_each_entry_and_reports_unknown_names(capsys, tmp_path):
    env = Env(params={"MaxTime": 10, "NoSuchParam": 1, "mip_gaprel": 0.5})
    assert capsys.readouterr().out.splitlines() == [
        "Set parameter MaxTime to value 10",
        "No parameters matching 'NoSuchParam' found",
        "Set parameter MIP/GapRel to value 0.5",
    ]
    assert written_params(env, tmp_path) == ["MaxTime 10", "MIP/GapRel 0.5"]


def test_params_argument_uses_an_overridden_setParam(capsys):
    seen = []

    class Recording(Env):
        def setParam(self, name, value):
            seen.append((name, value))
            return True

    Recording(params={"MaxTime": 3})
    assert seen == [("MaxTime", 3)]
    assert capsys.readouterr().out == ""


def test_a_failing_parameter_ends_the_constructor():
    with pytest.raises(ValueError):
        Env(params={"Method": "fast"})
    with pytest.raises(QuorvexError):
        Env(params={"Method": 99})  # outside the library's range


@pytest.mark.parametrize("arguments, message", [
    ({"logfilename": 3}, "Argument 'logfilename' has incorrect type (expected str, got int)"),
    ({"params": collections.OrderedDict()}, "Argument 'params' has incorrect type (expected dict, got collections.OrderedDict)"),
    ({"params": [("MaxTime", 1)]}, "Argument 'params' has incorrect type (expected dict, got list)"),
    ({"empty": "yes"}, "an integer is required"),
])
def test_argument_types_are_checked(arguments, message):
    with pytest.raises(TypeError) as error:
        Env(**arguments)
    assert str(error.value) == message


def test_logfilename_none_needs_an_empty_environment():
    with pytest.raises(TypeError):
        Env(None)
    env = Env(None, True)
    env.start()
    env.dispose()


def test_empty_environment_takes_parameters_before_start(capsys, tmp_path):
    env = Env(str(tmp_path / "never.log"), empty=True)
    env.setParam("MaxTime", 5)
    env.start()
    assert written_params(env, tmp_path) == ["MaxTime 5"]
    assert not (tmp_path / "never.log").exists()  # the log file name of an empty environment is not used


def test_log_file_is_opened_by_a_loaded_environment(tmp_path):
    log = tmp_path / "run.log"
    env = Env(str(log))
    assert log.exists()
    env.dispose()


def test_failed_creation_raises_and_leaves_an_unusable_object():
    env = Env.__new__(Env)
    with pytest.raises(QuorvexError):
        env.__init__("/nonexistent-folder/sub/run.log")
    with pytest.raises(QuorvexError):
        env.setParam("MaxTime", 1)
    env.dispose()  # nothing to free


def test_dispose_is_idempotent_and_later_use_is_refused(capsys):
    env = Env()
    env.dispose()
    env.dispose()
    for action in (env.start, env.resetParam, lambda: env.setParam("MaxTime", 1), lambda: env.writeParams("x.prm")):
        with pytest.raises(QuorvexError) as error:
            action()
        assert error.value.errno == quorvexpy.QVX.Error.INVALID_ARGUMENT
    assert capsys.readouterr().out == ""


def test_second_init_replaces_the_environment(tmp_path, capsys):
    env = Env()
    env.setParam("MaxTime", 7)
    env.__init__()
    assert written_params(env, tmp_path) == []


def test_reset_param_restores_defaults(tmp_path):
    env = Env()
    env.setParam("MaxTime", 7)
    env.setParam("LogToConsole", 0)
    env.resetParam()
    assert written_params(env, tmp_path) == []


def example_lines(doc):
    """The lines of a documentation text's EXAMPLE section."""
    block = doc.split("EXAMPLE:\n", 1)[1].split("NOTE:", 1)[0]
    return [line.strip() for line in block.splitlines() if line.strip()]


@pytest.mark.parametrize("owner", ["env", "m"])
def test_documented_setParam_examples_set_a_parameter(owner, capsys, tmp_path):
    env = Env(params={"MIP/GapRel": 0.5, "MaxTime": 7})
    m = quorvexpy.Model(env=env)
    method = getattr({"env": env, "m": m}[owner], "setParam")
    lines = example_lines(method.__doc__)
    assert lines and all(line.startswith(owner + ".setParam(") for line in lines)
    for line in lines:
        capsys.readouterr()
        exec(line, {"env": env, "m": m})
        assert capsys.readouterr().out.startswith("Set parameter "), line
    if owner == "env":
        assert written_params(env, tmp_path) == ["MaxTime 10"]
    m.dispose()


@pytest.mark.parametrize("action", [pickle.dumps, lambda env: env.__reduce__(), lambda env: env.__setstate__(None)])
def test_pickling_is_refused(action):
    for obj in (Env(), quorvexpy.ParamClass()):
        with pytest.raises(TypeError) as error:
            action(obj)
        assert str(error.value) == "self.env_ cannot be converted to a Python object for pickling"


def test_listing_and_documentation():
    assert dir(Env) == ["dispose", "resetParam", "setParam", "start", "writeParams"]
    assert "Construct an Environment" in Env.__init__.__doc__
    assert "setParam(paramname, paramvalue)" in Env.setParam.__doc__


def test_dispose_default_env_without_one_does_nothing():
    assert quorvexpy.disposeDefaultEnv() is None
    assert quorvexpy.disposeDefaultEnv() is None


def test_exit_cleanup_disposes_each_created_environment_once_in_order(run_python):
    result = run_python("""
        import quorvexpy

        class Traced(quorvexpy.Env):
            def dispose(self):
                print("dispose", self.label)
                super().dispose()

        first = Traced(); first.label = "first"
        failed = Traced.__new__(Traced); failed.label = "failed"
        try:
            failed.__init__("/nonexistent-folder/sub/run.log")
        except quorvexpy.QuorvexError:
            pass
        del failed
        second = Traced(); second.label = "second"
        second.dispose()
        print("exit")
    """)
    assert result.returncode == 0, result.stderr
    # The failed one is finalised when dropped, but never listed; at exit each listed one is disposed in order.
    assert result.stdout.splitlines() == ["dispose failed", "dispose second", "exit", "dispose first",
                                          "dispose second"]


def test_an_exit_handler_after_the_exit_cleanup_gets_a_fresh_default_environment(run_python):
    # Registered before the import, the handler runs after the module's own exit step disposed every environment.
    result = run_python("""
        import atexit

        def at_exit():
            import quorvexpy
            m = quorvexpy.Model()
            m.Params.OutputFlag = 0
            x = m.addVar(ub=2)
            m.setObjective(-x)
            m.optimize()
            print("at exit", m.Status, m.ObjVal)

        atexit.register(at_exit)
        import quorvexpy
        quorvexpy.Model().dispose()
        print("main done")
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[lines.index("main done") + 1:][-1:] == ["at exit 1 -2.0"]
    assert "Error" not in result.stderr
