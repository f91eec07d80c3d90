"""Shared helpers for the Pelorand test suite."""
import gc
import os
import re
import subprocess
import sys
import textwrap
import traceback

import _pelorand_probe as probe
from Pelorand import Pelorand


def exact(message):
    """A regex matching exactly `message`."""
    return f"^{re.escape(message)}$"


def start_python(code, *options, stack_kib=None):
    """A fresh interpreter with this one's environment running `code`, its
    output and errors piped; with `stack_kib`, its main thread's stack limit
    is that many KiB, whatever this process's is."""
    command = [sys.executable, *options, "-c", code]
    if stack_kib:
        command = ["/bin/sh", "-c", f'ulimit -s {stack_kib} && exec "$@"', "sh", *command]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=os.environ)


def run_python(code, *options, stack_kib=None):
    """Runs `code` in a fresh interpreter: its exit status, output and errors."""
    with start_python(code, *options, stack_kib=stack_kib) as child:
        out, err = child.communicate(timeout=300)
    return subprocess.CompletedProcess(child.args, child.returncode, out, err)


def python_ok(code, *options, stack_kib=None):
    """Runs `code`, dedented, in a fresh interpreter, which must exit with
    status 0: its output and errors."""
    done = run_python(textwrap.dedent(code), *options, stack_kib=stack_kib)
    if done.returncode != 0:
        raise AssertionError(f"exit status {done.returncode}:\n{done.stderr}")
    return done


def self_referencing(integrand, a=0, b=1, precision=1e-3):
    """An instance whose integrand is `integrand(instance, x)`: a cycle
    through the integrand, as a closure over the instance makes one."""
    def f(x):
        return integrand(obj, x)
    obj = Pelorand(a, b, precision, f)
    return obj


def raised(call):
    """The exception that `call()` raises (with its traceback), or None."""
    try:
        call()
    except BaseException as error:  # noqa: B036 - the caller inspects it
        return error
    return None


def own_entries(error):
    """The module's own traceback entries of an exception, outermost first."""
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)
            if frame.name.startswith(("Pelorand.", "init Pelorand"))]


def growth(action, repeat):
    """Growth of allocated blocks, of objects tracked by the garbage collector
    and of all references (0 where the interpreter does not count them: only
    debug builds do) over `repeat` runs of `action`, after as many warm-up
    runs to fill caches and free lists; a leak of even one per run shows as at
    least `repeat`. Blocks are not counted under PYTHONMALLOC=malloc."""
    references = getattr(sys, "gettotalrefcount", lambda: 0)
    for _ in range(repeat):
        action()
    gc.collect()
    before = sys.getallocatedblocks(), len(gc.get_objects()), references()
    for _ in range(repeat):
        action()
    gc.collect()
    after = sys.getallocatedblocks(), len(gc.get_objects()), references()
    return tuple(a - b for a, b in zip(after, before))


def odd(**how):
    """An object whose dunder methods named in `how` (without underscores)
    return the given value, or raise it when it is an exception class."""
    def method(outcome):
        def dunder(self, *args):
            if isinstance(outcome, type) and issubclass(outcome, BaseException):
                raise outcome("odd")
            return outcome
        return dunder
    return type("Odd", (), {f"__{name}__": method(value) for name, value in how.items()})()


def swallow(action, *errors):
    """Runs `action`, ignoring the given exception types."""
    def run():
        try:
            action()
        except errors:
            pass
    return run


class Recorder:
    """An integrand that records its arguments, optionally failing on call n."""
    def __init__(self, f=lambda x: x * x, fail_at=None, error=ZeroDivisionError):
        self.f, self.fail_at, self.error, self.calls = f, fail_at, error, []

    def __call__(self, x):
        self.calls.append(x)
        if len(self.calls) == self.fail_at:
            raise self.error("integrand failed")
        return self.f(x)


class FloatSub(float): pass
class IntSub(int): __int__ = __index__ = None  # read as an int, never asked
class Sub(Pelorand): pass


def zombie():
    """An instance as the collector's clear leaves it, every field None: its
    clear slot is called directly, as the collector calls it on a cycle."""
    obj = Sub(0, 1, 1e-3, abs)
    probe.clear(obj)
    return obj
