#!/usr/bin/env python3
"""Loads the page of quizmaze-grade --html in headless Chromium: the page
must render (a screenshot that is not blank) and the numbers in its text
must equal the CSV's. Exits 77 (skipped) when there is no Chromium.

usage: html_browser_test.py GRADE KEY PROGRAM
"""
import collections
import csv
import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

GRADE, KEY, PROGRAM = sys.argv[1:4]
BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")


def browser(*args):
    with tempfile.TemporaryDirectory() as profile:
        command = [BROWSER, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking",
                   "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={profile}", *args]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        return subprocess.run(command, capture_output=True, timeout=120,
                              check=True).stdout.decode()


def pixels(png):
    """The rows of an 8-bit RGB or RGBA PNG, as bytes, filters undone."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            step = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            data += body
        at += 12 + length
    raw = zlib.decompress(data)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else (
                    up if pb <= pc else corner)
                line[x] = (line[x] + guess) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


class Tables(html.parser.HTMLParser):
    """The text of each cell of each table with an id, row by row, and the
    text of each element with an id."""

    def __init__(self):
        super().__init__()
        self.tables = collections.defaultdict(list)
        self.texts = collections.defaultdict(str)
        self.table = None
        self.cell = None
        self.open_ids = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag in ("svg", "p", "table") and "id" in attrs:
            self.open_ids.append((tag, attrs["id"]))
        if tag == "table":
            self.table = attrs.get("id")
        elif tag == "tr" and self.table:
            self.tables[self.table].append([])
        elif tag in ("td", "th") and self.table:
            self.cell = ""

    def handle_endtag(self, tag):
        if self.open_ids and self.open_ids[-1][0] == tag:
            self.open_ids.pop()
        if tag in ("td", "th") and self.cell is not None:
            self.tables[self.table][-1].append(self.cell)
            self.cell = None
        elif tag == "table":
            self.table = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        for _, name in self.open_ids:
            self.texts[name] += data + " "


def key(user_id, *options):
    return subprocess.run([KEY, *options, user_id], check=True,
                          capture_output=True).stdout


@unittest.skipIf(BROWSER is None, "no Chromium")
class HtmlPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subs = os.path.join(cls.dir.name, "subs")
        files = {
            "abc/answers.txt": key("abc"),
            "abc/older.txt": key("abc").replace(b"\n711\n", b"\n712\n"),
            "zorb0042/answers.txt": key("zorb0042", "--no-secret"),
            "crlf/answers.txt": key("crlf").replace(b"\n", b"\r\n"),
            "bom/answers.txt": b"\xef\xbb\xbf" + key("smit0012"),
            "pdf/answers.pdf": b"%PDF-1.4\n",
            "odd/<b>&amp;.txt": key("smiu0013"),
            "empty/answers.txt": b"",
        }
        for name, content in files.items():
            path = os.path.join(subs, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        cls.page = os.path.join(cls.dir.name, "class.html")
        csv_path = os.path.join(cls.dir.name, "grades.csv")
        subprocess.run([GRADE, "--program", PROGRAM, "--csv", csv_path,
                        "--html", cls.page, subs], check=True,
                       capture_output=True)
        with open(csv_path, newline="", encoding="utf-8") as f:
            cls.csv = list(csv.DictReader(f))
        cls.dom = Tables()
        cls.dom.feed(browser("--dump-dom", "file://" + cls.page))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_rows_equal_the_csv(self):
        header, *rows = self.dom.tables["rows"]
        self.assertEqual(header[:3], ["path", "user ID", "score"])
        self.assertEqual(len(rows), len(self.csv))
        self.assertEqual(len(rows), 8)
        for cells, line in zip(rows, self.csv):
            self.assertEqual(cells, [
                line["path"], line["user_id"], line["score"],
                line["phases_passed"], line["secret"],
                line["failed_phase"], line["outcome"], line["notes"]])

    def test_figures_equal_the_csv(self):
        outcomes = collections.Counter(line["outcome"] for line in self.csv)
        shown = {name: int(count) for name, count in
                 self.dom.tables["outcomes"][1:]}
        self.assertEqual({k: v for k, v in shown.items() if v}, outcomes)
        run = [line for line in self.csv if line["score"] != ""]
        passed = [sum(int(line["phases_passed"]) >= phase for line in run)
                  for phase in range(1, 8)]
        passed.append(sum(line["secret"] == "yes" for line in run))
        phases = self.dom.tables["phases"][1:]
        self.assertEqual([int(cells[1]) for cells in phases], passed)
        self.assertEqual([cells[2] for cells in phases],
                         [f"{round(100 * p / len(run))}%" for p in passed])
        # The histogram's labels: each reachable score, then how many had it.
        scores = collections.Counter(int(line["score"]) for line in run)
        words = self.dom.texts["histogram"].split()[3:]  # after the title
        counts = dict(zip(map(int, words[1::2]), map(int, words[0::2])))
        self.assertEqual(list(counts), [0, 5, 10, 17, 25, 32, 40, 50, 60])
        self.assertEqual({k: v for k, v in counts.items() if v}, scores)
        self.assertIn(f"{len(self.csv)} files, {len(run)} run.",
                      self.dom.texts["overview"])

    def test_screenshot_is_not_blank(self):
        shot = os.path.join(self.dir.name, "shot.png")
        browser("--window-size=1000,1400", f"--screenshot={shot}",
                "file://" + self.page)
        with open(shot, "rb") as f:
            width, height, step, rows = pixels(f.read())
        self.assertEqual((width, height), (1000, 1400))
        colours = collections.Counter()
        for line in rows[::4]:
            for x in range(0, len(line), step * 4):
                colours[line[x:x + 3]] += 1
        background, most = colours.most_common(1)[0]
        self.assertEqual(background, b"\xff\xff\xff")
        # Text, tables and the blue and green bars.
        self.assertLess(most / sum(colours.values()), 0.97)
        self.assertTrue(any(b > r + 60 for r, g, b in colours), "no blue bar")
        self.assertTrue(any(g > r + 60 and g > b + 30 for r, g, b in colours),
                        "no green bar")


@unittest.skipIf(BROWSER is None, "no Chromium")
class HtmlPageOfAClass(unittest.TestCase):
    """With a roster: students counted once each, absent ones too, the
    review queue first, the absent list, each section's figures, failures
    with their phase."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        subs = os.path.join(cls.dir.name, "subs")
        dana = key("dana").split(b"\n")
        dana[3] = b"x"  # no phase-3 answer
        files = {
            "abc/answers.txt": key("abc"),
            "abc/older.txt": key("abc", "--no-secret"),
            "zorb0042/answers.txt": key("abc"),  # a copy, abc's ID in it
            "smit0012/answers.txt": b"\xef\xbb\xbf" + key("smit0012"),
            "dana/answers.txt": b"\n".join(dana),
        }
        for name, content in files.items():
            path = os.path.join(subs, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        roster = os.path.join(cls.dir.name, "roster.txt")
        with open(roster, "w") as f:
            f.write("ID,Section\nabc,A\nzorb0042,A\nsmit0012,B\ndana,B\n"
                    "frank,B\n")
        cls.page = os.path.join(cls.dir.name, "class.html")
        subprocess.run([GRADE, "--program", PROGRAM, "--roster", roster,
                        "--csv", os.path.join(cls.dir.name, "grades.csv"),
                        "--html", cls.page, subs], check=True,
                       capture_output=True)
        cls.dom = Tables()
        cls.dom.feed(browser("--dump-dom", "file://" + cls.page))

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_students_counted_once_each(self):
        # abc's two files are one student; frank sent nothing.
        self.assertIn("5 students: 4 handed in, 1 absent.",
                      self.dom.texts["students"])
        # 60 (abc), 0 (the copy under zorb0042's ID), 0, 10, 0.
        self.assertIn("mean 14.0, median 0", self.dom.texts["students"])
        self.assertEqual([cells[0] for cells in self.dom.tables["roster"][1:]],
                         ["abc", "zorb0042", "smit0012", "dana", "frank"])
        self.assertEqual(self.dom.tables["absent"][1:], [["frank"]])

    def test_review_queue_first(self):
        self.assertEqual(list(self.dom.tables)[0], "review")
        self.assertEqual(
            [cells[:2] for cells in self.dom.tables["review"][1:]],
            [["copied from", "zorb0042; abc"],
             ["form problem a mend fixes", "smit0012"]])

    def test_sections_counted_apart(self):
        # A: 60 and 0; B: 0, 10 and frank's absent 0. Only abc passed
        # every phase.
        self.assertEqual(self.dom.tables["sections"], [
            ["section", "students", "handed in", "absent",
             "passed every phase", "mean", "median"],
            ["A", "2", "2", "0", "1", "30.0", "30"],
            ["B", "3", "2", "1", "0", "3.3", "0"]])

    def test_failures_with_their_phase(self):
        self.assertEqual(self.dom.tables["failures"][0],
                         ["files", "phase", "message"])
        self.assertEqual([cells[1] for cells in
                          self.dom.tables["failures"][1:]], ["3"])


if __name__ == "__main__":
    result = unittest.main(argv=sys.argv[:1], exit=False).result
    if result.skipped and not result.failures and not result.errors:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() else 1)
