# SPDX-License-Identifier: GPL-3.0-or-later
"""The collection pellix.ups as it is published and checked: its archive
built with ansible-galaxy and installed offline, ansible-doc on the
installed modules agreeing with the arguments each module declares, the sanity
checks of ansible-test that need no network, and the linters those checks
would otherwise fetch (Debian's pylint, pycodestyle, yamllint and the
module-validating script that ships with ansible-test), each run directly on
the collection with ansible-test's own settings. A fault planted in a copy
shows the validator is live.

Run with the Python that ansible-playbook uses (it imports ansible)."""

import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

COLLECTION = os.environ["PELLIX_ANSIBLE_COLLECTION"]
# Module name -> its file in the collection, and a return value ansible-doc
# must show.
MODULES = {
    "pellix.ups.config": ("plugins/modules/config.py", "backup_file"),
    "pellix.ups.config_info": ("plugins/modules/config_info.py", "profile"),
}
# Every Python file the linters check.
PYTHON_FILES = [path for path, _ in MODULES.values()] + ["plugins/module_utils/pellix_config.py"]
try:
    import ansible_test

    SANITY = os.path.join(os.path.dirname(ansible_test.__file__), "_util", "controller", "sanity")
except ImportError:
    SANITY = None

# The sanity tests that run on the Python at hand. The others (ansible-doc,
# changelog, import, mypy, pep8, pylint, runtime-metadata, validate-modules,
# yamllint, ...) first build a virtual environment from the network.
OFFLINE_SANITY = (
    "action-plugin-docs compile empty-init future-import-boilerplate ignores line-endings "
    "metaclass-boilerplate no-assert no-basestring no-dict-iteritems no-dict-iterkeys "
    "no-dict-itervalues no-get-exception no-illegal-filenames no-main-display no-smart-quotes "
    "no-unicode-literals replace-urlopen shebang symlinks use-argspec-type-path use-compat-six"
).split()


def load_module(path, collections_root):
    """The module file as Python, its module_utils found under
    `collections_root` (the folder that holds ansible_collections/)."""
    sys.path.insert(0, collections_root)
    try:
        name = "pellix_ups_" + os.path.splitext(os.path.basename(path))[0]
        found = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        return module
    finally:
        sys.path.remove(collections_root)


class Collection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        top = cls.tmp.name
        cls.env = dict(os.environ, HOME=top, ANSIBLE_HOME=os.path.join(top, "ansible-home"),
                       PYLINTHOME=os.path.join(top, "pylint"), ANSIBLE_NOCOLOR="1",
                       LC_ALL="C.UTF-8")
        # ansible-test and the linters run on a copy where Ansible expects a
        # collection: .../ansible_collections/NAMESPACE/NAME.
        cls.tree = os.path.join(top, "tree")
        cls.root = os.path.join(cls.tree, "ansible_collections", "pellix", "ups")
        shutil.copytree(COLLECTION, cls.root)
        cls.installed = os.path.join(top, "installed")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_tool(self, args, cwd=None, env=None):
        done = subprocess.run(args, cwd=cwd or self.root, env=env or self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=300)
        return done.returncode, done.stdout + done.stderr

    def build_and_install(self):
        out = os.path.join(self.tmp.name, "archive")
        rc, output = self.run_tool(["ansible-galaxy", "collection", "build", "--output-path",
                                    out, COLLECTION], cwd=self.tmp.name)
        self.assertEqual(rc, 0, output)
        archives = os.listdir(out)
        self.assertEqual(archives, ["pellix-ups-1.0.0.tar.gz"])
        rc, output = self.run_tool(["ansible-galaxy", "collection", "install", "--offline", "-p",
                                    self.installed, os.path.join(out, archives[0])],
                                   cwd=self.tmp.name)
        self.assertEqual(rc, 0, output)
        self.assertIn("pellix.ups:1.0.0 was installed successfully", output)

    def test_installed_modules_are_documented_as_their_argument_spec(self):
        self.build_and_install()
        env = dict(self.env, ANSIBLE_COLLECTIONS_PATH=self.installed)
        rc, listing = self.run_tool(["ansible-doc", "-l", "pellix.ups"], env=env)
        self.assertEqual(rc, 0, listing)
        for name, (path, returned) in MODULES.items():
            with self.subTest(name):
                self.assertRegex(listing, r"(?m)^%s\s" % name.replace(".", r"\."))
                rc, text = self.run_tool(["ansible-doc", name], env=env)
                self.assertEqual(rc, 0, text)
                for part in ("> " + name.upper(), "OPTIONS", "EXAMPLES:", "RETURN VALUES:",
                             "- " + returned, name + ":"):
                    self.assertIn(part, text)

                rc, doc = self.run_tool(["ansible-doc", "--json", name], env=env)
                self.assertEqual(rc, 0, doc)
                shown = json.loads(doc)[name]["doc"]["options"]
                installed = os.path.join(self.installed, "ansible_collections", "pellix", "ups",
                                         path)
                argument_spec = load_module(installed, self.installed).ARGUMENT_SPEC
                self.assertEqual(sorted(shown), sorted(argument_spec))
                for option_name, option in shown.items():
                    with self.subTest(option_name):
                        for key, unset in (("type", "str"), ("required", False), ("default", None),
                                           ("choices", None), ("elements", None)):
                            self.assertEqual(option.get(key, unset),
                                             argument_spec[option_name].get(key, unset), key)

    def test_offline_sanity_tests(self):
        args = ["ansible-test", "sanity", "--local", "--python",
                "%d.%d" % sys.version_info[:2], "--color", "no"]
        for test in OFFLINE_SANITY:
            args += ["--test", test]
        rc, output = self.run_tool(args)
        self.assertEqual(rc, 0, output)
        for test in OFFLINE_SANITY:
            self.assertIn('Running sanity test "%s"' % test, output)
        self.assertNotIn("ERROR", output)

    def validate_modules(self, root):
        env = dict(self.env, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.dirname(root))),
                   ANSIBLE_COLLECTIONS_PATH=os.path.dirname(os.path.dirname(os.path.dirname(root))))
        rc, output = self.run_tool(
            [sys.executable, os.path.join(SANITY, "validate-modules", "validate.py"), "--format",
             "json", "--arg-spec", *[path for path, _ in MODULES.values()], "--collection",
             "ansible_collections/pellix/ups", "--collection-version", "1.0.0"],
            cwd=root, env=env)
        try:
            return rc, json.loads(output)
        except ValueError:
            self.fail(output)

    @unittest.skipIf(SANITY is None, "no ansible_test")
    def test_linters_with_ansible_tests_settings(self):
        with self.subTest("validate-modules"):
            rc, found = self.validate_modules(self.root)
            self.assertEqual((rc, found), (0, {}))
        with self.subTest("pylint"):
            env = dict(self.env, ANSIBLE_TEST_MODULES_PATH="plugins/modules",
                       ANSIBLE_TEST_MODULE_UTILS_PATH="plugins/module_utils",
                       PYTHONPATH=os.pathsep.join([self.tree, os.path.join(SANITY, "pylint",
                                                                           "plugins")]))
            rc, output = self.run_tool(
                ["pylint", "--rcfile", os.path.join(SANITY, "pylint", "config", "collection.cfg"),
                 "--load-plugins", "deprecated,string_format,unwanted", "--score", "n",
                 *PYTHON_FILES], env=env)
            self.assertEqual(rc, 0, output)
        with self.subTest("pycodestyle"):
            with open(os.path.join(SANITY, "pep8", "current-ignore.txt")) as f:
                ignore = ",".join(f.read().split())
            rc, output = self.run_tool(["pycodestyle", "--max-line-length", "160", "--ignore",
                                        ignore, *PYTHON_FILES])
            self.assertEqual(rc, 0, output)
        with self.subTest("yamllint"):
            rc, output = self.run_tool(["yamllint", "-c", os.path.join(SANITY, "yamllint",
                                                                      "config", "default.yml"),
                                        "galaxy.yml", "meta/runtime.yml"])
            self.assertEqual(rc, 0, output)
            # The YAML inside the module (DOCUMENTATION, EXAMPLES, RETURN).
            rc, output = self.run_tool([sys.executable, os.path.join(SANITY, "yamllint",
                                                                     "yamllinter.py"),
                                        *[path for path, _ in MODULES.values()]])
            self.assertEqual((rc, json.loads(output)["messages"]), (0, []), output)

    @unittest.skipIf(SANITY is None, "no ansible_test")
    def test_validator_finds_a_planted_disagreement(self):
        planted = os.path.join(self.tmp.name, "planted", "ansible_collections", "pellix", "ups")
        shutil.copytree(COLLECTION, planted)
        path = os.path.join(planted, "plugins", "modules", "config.py")
        with open(path) as f:
            text = f.read()
        before = "    any_model=dict(type=\"bool\", default=False),"
        self.assertIn(before, text)
        with open(path, "w") as f:
            f.write(text.replace(before, "    any_model=dict(type=\"bool\", default=True),"))
        rc, found = self.validate_modules(planted)
        self.assertNotEqual(rc, 0)
        codes = [e["code"] for e in found["plugins/modules/config.py"]["errors"]]
        self.assertIn("doc-default-does-not-match-spec", codes)


if __name__ == "__main__":
    unittest.main()
