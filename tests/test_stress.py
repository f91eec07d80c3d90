"""Hostile input in child interpreters: a seeded stress run, and nesting
deep enough to exhaust the C stack; nesting that stays within it works."""
import functools
import textwrap
import unittest

import stress
from Pelorand import Pelorand as P
from support import python_ok

SEED = 20240611


class Stress(unittest.TestCase):
    def test_seeded_run(self):
        found, ran = stress.run(SEED, count=2000)
        self.assertEqual(ran, 2000)
        self.assertEqual(found, [], "\n".join(f"stress.py --case {seed}: {what}" for seed, what in found))

    def assert_survives(self, code, out=""):
        done = python_ok("from Pelorand import Pelorand as P\n" + textwrap.dedent(code))
        self.assertEqual((done.stderr, done.stdout), ("", out))

    def test_integrands_that_are_bound_methods_nest_deeply(self):
        # Each instance's integrand is the next one's method, with no Python
        # frame between re-entries or with a lambda's, entered through either
        # method, on a thread stack far smaller than the main thread's.
        self.assert_survives("""
            import threading
            # Freed on the main thread: the interpreter's own release of a
            # chain of closures this long needs more stack, on some versions.
            chains = []

            def chain(link, method):
                p = P(0, 0, 1.0, None)
                for _ in range(200_000):
                    p = P(0, 0, 1.0, link(p))
                chains.append(p)
                try:
                    method(p)
                except RecursionError:
                    print("RecursionError", end=" ")

            def run():
                for method in (P.dynamic_programming, P.recursive):
                    chain(lambda p: p.dynamic_programming, method)
                chain(lambda p: lambda x: p.dynamic_programming(), P.dynamic_programming)
            threading.stack_size(512 << 10)
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
            """, "RecursionError " * 3)

    def test_chains_started_near_the_end_of_the_stack(self):
        # Python recursion that passes through C at each level uses the
        # stack to within what the interpreter allows; a chain through C
        # alone then starts there, on the main thread's 8 MiB and on a
        # thread's 512 KiB.
        code = """
            import sys, threading

            def method_chain():
                p = P(0, 0, 1.0, None)
                for _ in range(100_000):
                    p = P(0, 0, 1.0, p.dynamic_programming)
                return p.dynamic_programming

            def memo_chain(M=100_000):
                obj = P(0, 1, 0.5, abs)
                memo = obj.romberg_map
                memo.update({f"{m}-0": float(m % 2) for m in range(M)})
                memo.update({f"{M - 1 - k}-{k}": 0.0 for k in range(1, M)})
                memo.update({f"0-{k}": 0.0 for k in range(M + 1)})
                return obj.recursive

            def dive(start):
                try:
                    return next(map(lambda _: dive(start), (0,)))
                except RecursionError:
                    try:
                        start()
                    except RecursionError as error:
                        # Which level finds the stack short depends on frame sizes.
                        return str(error).split(" while ")[0]

            def run():
                for make in (method_chain, memo_chain):
                    print(dive(make()))
            # Deep enough for the dive to end where the stack does, on versions that measure it.
            sys.setrecursionlimit(100_000)
            run()
            sys.setrecursionlimit(1000)
            threading.stack_size(512 << 10)
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
            """
        done = python_ok("from Pelorand import Pelorand as P\n" + textwrap.dedent(code), stack_kib=8192)
        self.assertEqual((done.stderr, done.stdout), ("", "the C stack is nearly exhausted\n" * 4))

    def test_nesting_the_interpreter_allows(self):
        # 400 levels through a C function (lru_cache's wrapper) inside an
        # integrand, then an integration: CPython alone allows more.
        @functools.lru_cache(maxsize=None)
        def down(n):
            return P(0, 1, 1e-3, lambda x: x * x).recursive() if n == 0 else down(n - 1)
        third = P(0, 1, 1e-3, lambda x: x * x).recursive()
        outer = P(0, 1, 1e-3, lambda x: down(400) + x * x)
        self.assertEqual(outer.dynamic_programming(), P(0, 1, 1e-3, lambda x: third + x * x).dynamic_programming())

    def test_long_chain_of_instances_dies(self):
        self.assert_survives("""
            p = None
            for _ in range(1_000_000):
                p = P(0, 1, 1.0, p)
            del p
            """)


if __name__ == "__main__":
    unittest.main()
