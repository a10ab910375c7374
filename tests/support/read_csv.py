"""Reads CSV (comma) or tab-separated text from standard input with Python's csv
module, as a spreadsheet would, and prints its rows as JSON: the tests compare
them with the cells that were written. Malformed quoting is an error (exit 1)."""
import csv
import io
import json
import sys

separator = {"comma": ",", "tab": "\t"}[sys.argv[1]]
raw = sys.stdin.buffer.read()
# A file's byte-order mark is taken as one; clipboard text has none to take.
text = raw.decode("utf-8-sig" if separator == "," else "utf-8")
rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=separator, strict=True))
json.dump(rows, sys.stdout)
