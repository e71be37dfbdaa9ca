#!/usr/bin/env python3
"""Holds quizmaze-grade --results-json to a schema of the results.json that
course autograding platforms read, on files of every ending, and checks
that the scores add up and only the failing phase shows its message.

Also runs the staff guide's run_autograder, as the guide gives it, on
uploads as a platform hands them over.

usage: results_json_test.py GRADE KEY PROGRAM SCHEMA STAFF_GUIDE
"""
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

GRADE, KEY, PROGRAM, SCHEMA, GUIDE = sys.argv[1:6]
POINTS = [5, 5, 7, 8, 7, 8, 10]


def check(value, schema, where="$"):
    """The JSON Schema keywords the schema uses, and no more."""
    if "enum" in schema and value not in schema["enum"]:
        raise AssertionError(f"{where}: {value!r} not in {schema['enum']}")
    kind = schema.get("type")
    types = {"object": dict, "array": list, "string": str,
             "integer": int, "number": (int, float)}
    if kind and (not isinstance(value, types[kind]) or isinstance(value, bool)):
        raise AssertionError(f"{where}: {value!r} is not {kind}")
    if "minimum" in schema and value < schema["minimum"]:
        raise AssertionError(f"{where}: {value} < {schema['minimum']}")
    if kind == "object":
        for name in schema.get("required", []):
            if name not in value:
                raise AssertionError(f"{where}: no {name}")
        properties = schema.get("properties", {})
        for name, item in value.items():
            if name in properties:
                check(item, properties[name], f"{where}.{name}")
            elif schema.get("additionalProperties") is False:
                raise AssertionError(f"{where}: unknown field {name}")
    if kind == "array" and "items" in schema:
        for i, item in enumerate(value):
            check(item, schema["items"], f"{where}[{i}]")


def key(user_id, *options):
    return subprocess.run([KEY, *options, user_id], check=True,
                          capture_output=True).stdout


class ResultsJson(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCHEMA) as f:
            cls.schema = json.load(f)
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def grade(self, name, content, *options):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(content)
        out = path + ".json"
        run = subprocess.run([GRADE, "--program", PROGRAM, *options,
                              "--results-json", out, path],
                             capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(out, encoding="utf-8") as f:
            results = json.load(f)
        check(results, self.schema)
        return results

    def test_every_ending(self):
        full = key("abc")
        lines = full.split(b"\n")
        phase3 = b"\n".join(lines[:3] + [b"712"] + lines[4:])
        # Phase 6's message quotes the answer: quotes, backslashes, bytes.
        phase6 = b"\n".join(lines[:6] + [b'"\\\x01\xff\t'] + lines[7:])
        cases = [
            # name, content, score, phases passed, secret
            ("full.txt", full, 60, 7, True),
            ("no-secret.txt", key("abc", "--no-secret"), 50, 7, False),
            ("phase3.txt", phase3, 10, 2, False),
            ("phase6.txt", phase6, 32, 5, False),
            ("crlf.txt", full.replace(b"\n", b"\r\n"), 0, 0, False),
            ("long-id.txt", b"toolong123\n", 0, 0, False),
            ("empty.txt", b"", 0, 0, False),
            ("paper.pdf", b"%PDF-1.4\n", 0, 0, False),
        ]
        for name, content, score, passed, secret in cases:
            with self.subTest(name):
                results = self.grade(name, content)
                tests = results["tests"]
                self.assertEqual(results["score"], score)
                self.assertEqual(results["max_score"], 40)
                self.assertEqual(sum(t["score"] for t in tests), score)
                self.assertEqual([t["name"] for t in tests],
                                 [f"Phase {k}" for k in range(1, 8)]
                                 + ["Secret phase"])
                self.assertEqual([t["max_score"] for t in tests],
                                 POINTS + [10])
                self.assertEqual([t["status"] for t in tests[:7]],
                                 ["passed"] * passed + ["failed"] * (7 - passed))
                with_output = [t["name"] for t in tests if "output" in t]
                failing = passed < 7 and not name.endswith((".pdf", "id.txt"))
                self.assertEqual(with_output,
                                 [f"Phase {passed + 1}"] if failing else [])
                self.assertEqual(tests[7]["visibility"],
                                 "visible" if secret else "hidden")
                self.assertIn(f"Score: {score} / 40\n", results["output"])

    def test_notes_and_full_mark_reach_the_student(self):
        full = key("abc")
        results = self.grade("bom.txt", b"\xef\xbb\xbf" + full,
                             "--max-points", "50")
        self.assertEqual(results["max_score"], 50)
        # The mark makes the ID "\xef\xbb\xbfabc", a puzzle of its own.
        self.assertIn("Phase 1 failed", results["output"])
        self.assertIn("would score 60 with its form fixed (byte-order mark)",
                      results["output"])
        results = self.grade("paper.pdf", b"%PDF-1.4\n")
        self.assertIn("Outcome: not an answer file\nNote: PDF document\n",
                      results["output"])

    def test_schema_rejects_what_it_should(self):
        good = {"score": 1, "max_score": 40, "visibility": "visible",
                "tests": [{"name": "a", "score": 1, "max_score": 1,
                           "visibility": "visible"}]}
        check(good, self.schema)
        for bad in [{**good, "visibility": "sometimes"},
                    {**good, "score": "1"},
                    {**good, "tests": [{"name": "a", "score": 1}]},
                    {**good, "extra": 1}]:
            with self.assertRaises(AssertionError):
                check(bad, self.schema)


def guide_script():
    """The run_autograder of the staff guide, byte for byte."""
    with open(GUIDE, encoding="utf-8") as f:
        guide = f.read()
    scripts = re.findall(r"```sh\n(#!/bin/sh\n.*?)```", guide, re.S)
    assert len(scripts) == 1, "the guide shows one run_autograder"
    return scripts[0]


def metadata(*users):
    """submission_metadata.json as the platform's documentation shows it."""
    return json.dumps({
        "id": 123456,
        "created_at": "2018-07-01T14:22:32.365935-07:00",
        "assignment": {
            "due_date": "2018-07-31T23:00:00.000000-07:00",
            "group_size": 4, "group_submission": True, "id": 25828,
            "course_id": 1234, "late_due_date": None,
            "release_date": "2018-07-02T00:00:00.000000-07:00",
            "title": "Programming Assignment 1", "total_points": "20.0"},
        "submission_method": "upload",
        "users": [{"email": email, "id": 1234 + i, "name": name}
                  for i, (name, email) in enumerate(users)],
        "previous_submissions": [{
            "submission_time": "2017-04-06T14:24:48.087023-07:00",
            "score": 0.0, "results": {"score": 0.0, "tests": []}}],
    }, indent=2)


ANN = ("Ann Smith", "ann@example.com")
BOB = ("Bob Jones", "bob@example.com")


class RunAutograder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        os.makedirs(os.path.join(self.root, "source"))
        os.makedirs(os.path.join(self.root, "results"))
        shutil.copy(GRADE, os.path.join(self.root, "source", "quizmaze-grade"))
        shutil.copy(PROGRAM, os.path.join(self.root, "source", "quizmaze"))
        script = os.path.join(self.root, "run_autograder")
        with open(script, "w") as f:
            f.write(guide_script())
        os.chmod(script, stat.S_IRWXU)

    def tearDown(self):
        self.dir.cleanup()

    def run_upload(self, files, users):
        submission = os.path.join(self.root, "submission")
        shutil.rmtree(submission, ignore_errors=True)
        os.makedirs(submission)
        for name, content in files.items():
            path = os.path.join(submission, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        with open(os.path.join(self.root, "submission_metadata.json"),
                  "w") as f:
            f.write(metadata(*users))
        # The platform starts it from elsewhere than its folder.
        run = subprocess.run([os.path.join(self.root, "run_autograder")],
                             cwd="/", capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(self.root, "results", "results.json"),
                  encoding="utf-8") as f:
            results = json.load(f)
        check(results, self.schema)
        return results

    @classmethod
    def setUpClass(cls):
        with open(SCHEMA) as f:
            cls.schema = json.load(f)

    def test_uploads(self):
        pdf = b"%PDF-1.4\n"
        cases = [
            # what was uploaded, by whom; the score and how the output starts
            ("a PDF beside the answers, a Mac's zip leftovers",
             {"answers.pdf": pdf, "answers.txt": key("ann"),
              "__MACOSX/._answers.txt": b"\0\x05\x16\x07\0\x02",
              ".answers.txt.swp": key("ann")},
             [ANN], 60,
             "The file plays user ID ANN_____, the submitter's: Ann Smith "
             "<ann@example.com>.\nGraded answers.txt. Not graded: "
             ".answers.txt.swp (hidden file), __MACOSX/._answers.txt (Mac zip "
             "metadata), answers.pdf (PDF document).\nScore: 60 / 40\n"),
            ("a text file before one of another kind",
             {"a.md": b"my notes\n", "z.txt": key("ann", "--no-secret")},
             [ANN], 50,
             "The file plays user ID ANN_____, the submitter's: Ann Smith "
             "<ann@example.com>.\nGraded z.txt. Not graded: a.md (another "
             "file is the answer file).\nScore: 50 / 40\n"),
            ("a classmate's file",
             {"answers.txt": key("bob")}, [ANN], 60,
             "WARNING: the file plays user ID BOB_____, which is not the ID "
             "of the submitter Ann Smith <ann@example.com>. The score is for "
             "that ID's puzzle; staff will check whose file it is.\n"
             "Graded answers.txt.\nScore: 60 / 40\n"),
            ("a group's file",
             {"answers.txt": key("bob")}, [ANN, BOB], 60,
             "The file plays user ID BOB_____, one of the submitters': Ann "
             "Smith <ann@example.com> and Bob Jones <bob@example.com>.\n"
             "Graded answers.txt.\n"),
            ("nothing", {}, [ANN], 0, "Score: 0 / 40\nNo file submitted.\n"),
            ("only a PDF", {"answers.pdf": pdf}, [ANN], 0,
             "Score: 0 / 40\nNo answer file submitted. Not graded: "
             "answers.pdf (PDF document).\n"),
        ]
        for what, files, users, score, output in cases:
            with self.subTest(what):
                results = self.run_upload(files, users)
                self.assertEqual(results["score"], score)
                self.assertTrue(results["output"].startswith(output),
                                results["output"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
