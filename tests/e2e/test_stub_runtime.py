"""The stub's own run-time support: the C++ library's errors are raised by the
stub's replacements (std::exception with the library's message, memory errors
as std::bad_alloc), so that the stub's handlers still see every one of them.
The probe links stub_runtime.cpp as the stub does and makes each error
happen under Wine."""
import unittest

import kxtest


class StubRuntime(unittest.TestCase):
    def test_library_errors_reach_the_handlers(self):
        proc = kxtest.run_wine([kxtest.fixture("stub_runtime_probe.exe")], timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        seen = dict(line.split("=", 1) for line in proc.stdout.decode().splitlines() if "=" in line)
        self.assertEqual(seen, {
            "substr": "exception|basic_string::substr: __pos (which is 5) > this->size() (which is 3)",
            "at": "exception|vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)",
            "length": "exception|basic_string::_M_create",
            "vector_length": "exception|vector::reserve",
            "memory": "bad_alloc|std::bad_alloc",
            "fine": "none|",
        })


if __name__ == "__main__":
    unittest.main()
