#!/usr/bin/env python3
"""Checks qhelp exports with real parsers and prints what a reader would see.

  check_export.py html DIR       every page parses as HTML5 (strict), every
                                 link and form resolves to a page (and id)
                                 that exists, in DIR and its folders; only
                                 search.html has scripts, each a file of the
                                 export, none inline
  check_export.py markdown DIR   every page renders as CommonMark (cmark), the
                                 result parses as HTML5, every link resolves
  check_export.py json FILE      the file is UTF-8 JSON
  check_export.py agree A B [--fixed]
                                 A (a POPHELP file's JSON export) and B (the
                                 JSON export of its conversion) hold the same
                                 topics: texts, runs with emphasis, link
                                 targets; --fixed: B was converted with /F, so
                                 its lines are all fixed and only the runs in
                                 order are compared, not the paragraphs

Problems are lines starting with "error"; the exit status is 1 when there is
one. For html and markdown every page also gets lines
  page NAME title=TITLE
  text NAME TEXT              (the visible text of the page, blanks folded)
  link NAME HREF TEXT
  class NAME CLASS TEXT       (an element's class and its text)
"""
import json
import os
import re
import subprocess
import sys
import urllib.parse

import html5lib

NS = "{http://www.w3.org/1999/xhtml}"
problems = []


def error(message):
    problems.append(message)
    print("error " + message)


def fold(text):
    return re.sub(r"\s+", " ", text).strip()


def text_of(element):
    return "".join(element.itertext())


def parse(name, data):
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=True)
    try:
        return parser.parse(data)
    except Exception as e:  # html5lib raises ParseError with the position
        error("%s: not valid HTML5: %s %s" % (name, type(e).__name__, e))
        return None


def resolve(name, path):
    """The page a relative path leads to from page `name`, or None outside."""
    joined = os.path.normpath(os.path.join(os.path.dirname(name), path))
    return None if joined.startswith("..") or os.path.isabs(joined) else joined


def check_target(directory, pages, ids, name, kind, href, extension):
    parts = urllib.parse.urlsplit(href)
    if parts.scheme or parts.netloc or href.startswith("/"):
        error("%s: %s %s leaves the export" % (name, kind, href))
        return
    target = resolve(name, urllib.parse.unquote(parts.path)) if parts.path else name
    if target is None or (target not in pages and
                          (not os.path.isfile(os.path.join(directory, target)) or not target.endswith(extension))):
        error("%s: %s %s names no page" % (name, kind, href))
        return
    if parts.fragment and parts.fragment not in ids.get(target, set()):
        error("%s: %s %s names no element" % (name, kind, href))


def check_pages(directory, pages, extension):
    ids = {}
    for name, tree in pages.items():
        ids[name] = {e.get("id") for e in tree.iter() if e.get("id")}
    for name, tree in sorted(pages.items()):
        title = tree.find(".//%stitle" % NS)
        if title is not None:
            print("page %s title=%s" % (name, fold(text_of(title))))
        body = tree.find(".//%sbody" % NS)
        print("text %s %s" % (name, fold(text_of(body)) if body is not None else ""))
        for e in tree.iter():
            tag = e.tag.replace(NS, "")
            if tag == "script":
                source = e.get("src")
                if os.path.basename(name) != "search.html" or source is None or text_of(e).strip():
                    error("%s: a script element" % name)
                elif resolve(name, source) is None or not os.path.isfile(os.path.join(directory, resolve(name, source))):
                    error("%s: script %s is not in the export" % (name, source))
            for attribute in e.keys():
                if attribute.lower().startswith("on"):
                    error("%s: an event handler attribute %s" % (name, attribute))
            if e.get("class"):
                print("class %s %s %s" % (name, e.get("class"), fold(text_of(e))))
            if tag == "form":
                print("form %s %s" % (name, e.get("action")))
                check_target(directory, pages, ids, name, "form", e.get("action") or "", extension)
            if tag != "a":
                continue
            href = e.get("href")
            if href is None:
                error("%s: a link without href" % name)
                continue
            print("link %s %s %s" % (name, href, fold(text_of(e))))
            check_target(directory, pages, ids, name, "link", href, extension)


def check_html(directory):
    pages = {}
    for root, folders, files in os.walk(directory):
        folders.sort()
        for file in sorted(files):
            if not file.endswith(".html"):
                continue
            name = os.path.relpath(os.path.join(root, file), directory)
            with open(os.path.join(root, file), "rb") as f:
                data = f.read()
            try:
                data.decode("utf-8")
            except UnicodeDecodeError as e:
                error("%s: not UTF-8: %s" % (name, e))
                continue
            tree = parse(name, data)
            if tree is not None:
                pages[name] = tree
    check_pages(directory, pages, ".html")


def check_markdown(directory):
    pages = {}
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".md"):
            continue
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as e:
            error("%s: not UTF-8: %s" % (name, e))
            continue
        rendered = subprocess.run(["cmark", "--unsafe"], input=data, capture_output=True, check=True).stdout
        page = (b"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name.encode() +
                b"</title></head><body>" + rendered + b"</body></html>")
        tree = parse(name, page)
        if tree is not None:
            pages[name] = tree
    check_pages(directory, pages, ".md")


def load_json(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        return json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        error("%s: not UTF-8 JSON: %s" % (path, e))
        return None


def flat(runs_by_paragraph):
    """The runs in order, adjacent ones with the same look joined, line ends as runs."""
    result = []
    for _, lines in runs_by_paragraph:
        for line in lines:
            for run in line + [("\n", False, None)]:
                if result and result[-1][1:] == run[1:]:
                    result[-1] = (result[-1][0] + run[0],) + run[1:]
                else:
                    result.append(run)
    return [r for r in result if r[0]]


def agree(source_path, target_path, fixed):
    source, target = load_json(source_path), load_json(target_path)
    if source is None or target is None:
        return
    numbers = [t["number"] for t in source["topics"]]
    renumber = {n: k + 2 for k, n in enumerate(sorted(numbers))}
    converted = {t["number"]: t for t in target["topics"]}
    extra = set(converted) - set(renumber.values())
    if len(extra) != 1:
        error("the converted file has %d topics besides the source's, not one index topic" % len(extra))

    def runs(topic, numbering):
        result = []
        for p in topic["paragraphs"]:
            lines = []
            for line in p["lines"]:
                line = [{"text": r} if isinstance(r, str) else r for r in line]
                lines.append([(r["text"], bool(r.get("emphasis")),
                               numbering(topic["links"][r["link"]]) if "link" in r else None)
                              for r in line])
            result.append((p["wrapped"], lines))
        return result

    def mapped(link):
        return renumber.get(link["target"], "absent") if link["present"] else "absent"

    def kept(link):
        return link["target"] if link["present"] else "absent"

    for topic in source["topics"]:
        other = converted.get(renumber[topic["number"]])
        if other is None:
            error("topic %d: missing from the converted file" % topic["number"])
            continue
        texts = topic["text"], other["text"]
        if fixed:
            # /F writes every source line as a fixed row, blank ones too,
            # and ends the text with a blank fixed row.
            texts = tuple(re.sub(r"\n+", "\n", t).strip("\n") for t in texts)
        if texts[0] != texts[1]:
            error("topic %d: text differs: %r / %r" % (topic["number"], topic["text"], other["text"]))
        a, b = runs(topic, mapped), runs(other, kept)
        if fixed:
            a, b = flat(a), flat(b)
            # The source read in word-wrap mode counts blank lines only as
            # paragraph ends; the fixed lines of /F keep each of them.
            a = [(re.sub(r"\n+", "\n", t), e, l) for t, e, l in a]
            b = [(re.sub(r"\n+", "\n", t), e, l) for t, e, l in b]
        if a != b:
            error("topic %d: runs, emphasis or links differ:\n  %r\n  %r" % (topic["number"], a, b))
        targets = [mapped(l) for l in topic["links"]]
        if targets != [kept(l) for l in other["links"]]:
            error("topic %d: link targets differ" % topic["number"])
        print("agree %d %d links=%d" % (topic["number"], other["number"], len(targets)))


def main():
    command = sys.argv[1]
    if command == "html":
        check_html(sys.argv[2])
    elif command == "markdown":
        check_markdown(sys.argv[2])
    elif command == "json":
        if load_json(sys.argv[2]) is not None:
            print("json ok")
    elif command == "agree":
        agree(sys.argv[2], sys.argv[3], "--fixed" in sys.argv[4:])
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
