#!/usr/bin/env python3
"""Checks of bench/run.py that need no build: its refusal of locales the C
library rejects and of a cold run it cannot make cold, its realistic names,
and the shapes of its maildir-like and deep trees."""

import os
import random
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "run.py")

# The script's functions, without running it.
bench_run = types.SimpleNamespace(**runpy.run_path(RUN))

# No system has this one, and localedef has no sources to make it from.
MISSING = "xx_XX.UTF-8"


class LocaleCheckTest(unittest.TestCase):
    def test_byte_order_locales_are_accepted(self):
        for name in ("C", "C.UTF-8"):
            self.assertTrue(bench_run.locale_accepted(name), name)
        bench_run.check_locales(["C", "C.UTF-8"], generate=False)

    def test_a_rejected_locale_stops_the_run_before_anything_is_built(self):
        for extra in ([], ["--generate-locales"]):
            with self.subTest(extra=extra), \
                    tempfile.TemporaryDirectory() as work:
                build_dir = os.path.join(work, "build")
                result = subprocess.run(
                    [sys.executable, RUN, "--locales", "C," + MISSING,
                     "--build-dir", build_dir, "--work", work] + extra,
                    capture_output=True, text=True, timeout=120)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(MISSING, result.stderr)
                self.assertIn("rejects", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(build_dir))


class RealisticNamesTest(unittest.TestCase):
    def names(self, seed, count):
        rng, taken = random.Random(seed), set()
        return [bench_run.realistic_name(rng, taken) for _ in range(count)]

    def test_names_follow_the_rules_and_are_new(self):
        allowed = set(bench_run.NAME_LETTERS + "0123456789" +
                      bench_run.NAME_PUNCTUATION)
        names = self.names(1, 5000)
        self.assertEqual(len(set(names)), len(names))
        for name in names:
            self.assertTrue(6 <= len(name) <= 28, name)
            self.assertLessEqual(set(name), allowed, name)
            self.assertNotEqual(name[0], ".", name)
            # Nothing a repair would touch.
            self.assertFalse(name.lower().endswith(("tmp", "imap")), name)
            self.assertNotIn("-", name)
            self.assertNotIn("e", name.lower())
        # Every kind of character turns up, in both cases.
        used = set("".join(names))
        self.assertEqual(used, allowed)

    def test_the_seed_decides_the_names(self):
        self.assertEqual(self.names(1, 100), self.names(1, 100))
        self.assertNotEqual(self.names(1, 100), self.names(2, 100))


class ColdCacheTest(unittest.TestCase):
    def test_a_cache_that_cannot_be_dropped_stops_the_run(self):
        with tempfile.TemporaryDirectory() as work:
            with self.assertRaises(SystemExit) as stopped:
                bench_run.check_cold_possible(
                    os.path.join(work, "no", "such"))
            self.assertIn("--cold needs", str(stopped.exception.code))


def walk_counts(root):
    folders = files = deepest = 0
    for path, _, names in os.walk(root):
        folders += 1
        files += len(names)
        deepest = max(deepest, path.count(os.sep) - root.count(os.sep))
    return folders, files, deepest


class TreeShapeTest(unittest.TestCase):
    def test_the_maildir_tree_is_many_small_folders(self):
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "mail")
            bench_run.make_maildir_tree(root, 1900)
            folders, files, deepest = walk_counts(root)
            users = 1900 // bench_run.maildir_folders_per_user()
            # domain / user / Maildir / Sub / cur below the root, none of them
            # hidden.
            self.assertEqual(deepest, 5)
            self.assertEqual(files, users * 4 * 5)
            self.assertGreater(folders, 1800)
            self.assertLess(folders, 2000)
            for _, names, _ in os.walk(root):
                self.assertFalse([n for n in names if n.startswith(".")])

    def test_the_deep_tree_is_one_chain_with_a_message_a_level(self):
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "mail")
            bench_run.make_deep_tree(root, 300)
            self.assertEqual(walk_counts(root), (301, 300, 300))


if __name__ == "__main__":
    unittest.main()
