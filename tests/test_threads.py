"""Long sums in C: other threads keep running and may share an object,
and Ctrl-C stops them."""
import math
import signal
import sys
import textwrap
import threading
import time
import unittest

from Pelorand import Pelorand as P
from support import start_python


class LongSums(unittest.TestCase):
    def test_threads_sharing_one_object(self):
        expected = P(0, 1, -1.0, math.exp).dynamic_programming(9)
        obj, outcomes = P(0, 1, -1.0, lambda x: math.exp(x)), []

        def work():
            for _ in range(5):
                try:
                    outcomes.append(obj.dynamic_programming(9))
                except Exception as error:  # noqa: BLE001 - any other kind fails below
                    outcomes.append(f"{type(error).__name__}: {str(error).split()[0]}")
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-6)
        try:
            threads = [threading.Thread(target=work) for _ in range(4)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(len(outcomes), 20)
        self.assertLessEqual(set(outcomes), {expected, "RuntimeError: romberg_table", "RuntimeError: precision_table"})

    def test_other_threads_run_during_a_builtin_integrand(self):
        # The interval offered is the interpreter's, whatever sys.getswitchinterval is bound to.
        for replacement in (sys.getswitchinterval, lambda: 1 / 0, lambda: 1e9):
            with self.subTest(replacement=replacement):
                ticks, done = [], threading.Event()

                def tick():
                    while not done.is_set():
                        time.sleep(0.001)
                        ticks.append(1)
                thread = threading.Thread(target=tick)
                thread.start()
                original, sys.getswitchinterval = sys.getswitchinterval, replacement
                try:
                    P(0, 1, -1.0, math.sqrt).dynamic_programming(23)
                finally:
                    sys.getswitchinterval = original
                    done.set()
                    thread.join()
                # Starved, the thread would run once or twice in all.
                self.assertGreater(len(ticks), 8)

    def test_ctrl_c_stops_long_runs(self):
        # A builtin integrand never returns to the eval loop: only the sums can notice.
        for call in ("recursive()", "dynamic_programming(31)"):
            code = textwrap.dedent(f"""
                import math
                from Pelorand import Pelorand
                obj = Pelorand(0.0, 1.0, 1e-300 if "rec" in {call!r} else -1.0, math.sqrt)
                print("started", flush=True)
                try:
                    obj.{call}
                except KeyboardInterrupt:
                    print("interrupted", len(obj.romberg_map) + len(obj.romberg_table) > 10)
                """)
            with self.subTest(call), start_python(code) as child:
                self.assertEqual(child.stdout.readline(), "started\n")
                time.sleep(0.3)
                child.send_signal(signal.SIGINT)
                self.assertEqual(child.communicate(timeout=60)[0], "interrupted True\n")



if __name__ == "__main__":
    unittest.main()
