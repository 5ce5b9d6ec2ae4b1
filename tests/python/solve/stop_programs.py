"""Program text shared by the tests of stopped solves."""


def solve_stopped(stop, after):
    """Lines that solve the model `m` of the program until MaxTime `after` or a SIGINT `after` seconds in (under
    Python's own Ctrl-C handler), the KeyboardInterrupt caught."""
    limit = f"m.Params.MaxTime = {after}" if stop == "MaxTime" else \
        f"threading.Timer({after}, os.kill, (os.getpid(), signal.SIGINT)).start()"
    return f"""
import os, signal, threading
signal.signal(signal.SIGINT, signal.default_int_handler)
{limit}
try:
    m.optimize()
except KeyboardInterrupt:
    pass
"""
