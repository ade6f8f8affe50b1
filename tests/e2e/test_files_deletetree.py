"""The tree delete under Wine on folders that hold links.

A link inside the tree (here a Unix symbolic link, which Wine presents as a
folder with the reparse-point attribute, as Windows presents junctions) must
never lead the delete into the folder it points to. Windows removes such a
link itself with the folder-remove call; Wine refuses that for a symbolic
link to a folder that is not empty, so here the link stays and the result
says so.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

WIN_BIN = os.environ.get("KX_WIN_BIN", "")
FIXTURE = os.path.join(WIN_BIN, "fixtures", "files_deletetree.exe")


def wine_path(linux_path):
    return "Z:" + os.path.abspath(linux_path).replace("/", "\\")


class DeleteTreeLinkTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(FIXTURE), "fixture missing: " + FIXTURE)
        self.work = tempfile.mkdtemp(prefix="kx_deletetree_")
        self.target = os.path.join(self.work, "elsewhere")
        os.makedirs(os.path.join(self.target, "inner"))
        for name in ("precious.txt", os.path.join("inner", "deep.txt")):
            with open(os.path.join(self.target, name), "w") as f:
                f.write("keep me")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def delete_tree(self, folder):
        result = subprocess.run(["wine", FIXTURE, wine_path(folder)], capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout.decode("latin-1").strip()

    def assert_target_untouched(self):
        self.assertTrue(os.path.isfile(os.path.join(self.target, "precious.txt")))
        self.assertTrue(os.path.isfile(os.path.join(self.target, "inner", "deep.txt")))

    def test_link_inside_the_tree_is_not_followed(self):
        tree = os.path.join(self.work, "tree")
        os.makedirs(os.path.join(tree, "sub"))
        with open(os.path.join(tree, "sub", "file.txt"), "w") as f:
            f.write("x")
        os.symlink(self.target, os.path.join(tree, "sub", "link"))
        output = self.delete_tree(tree)
        self.assert_target_untouched()
        self.assertFalse(os.path.lexists(os.path.join(tree, "sub", "file.txt")))
        # The result tells whether the folder is gone.
        self.assertEqual(output, "RESULT=TRUE" if not os.path.lexists(tree) else "RESULT=FALSE")

    def test_tree_that_is_itself_a_link(self):
        link = os.path.join(self.work, "linked_tree")
        os.symlink(self.target, link)
        output = self.delete_tree(link)
        self.assert_target_untouched()
        self.assertEqual(output, "RESULT=TRUE" if not os.path.lexists(link) else "RESULT=FALSE")


if __name__ == "__main__":
    unittest.main()
