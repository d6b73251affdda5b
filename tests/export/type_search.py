#!/usr/bin/env python3
"""Uses an exported site's search page as a person would, in headless Chromium.

  type_search.py SEARCH_HTML WORDS [--no-follow] [--profile DIR]

Opens SEARCH_HTML (a path), clicks into the search field, types WORDS key by
key, waits for the result list, then clicks the first result and waits for
its page. Chromium is driven through its DevTools protocol on a pipe
(--remote-debugging-pipe), so nothing listens on a port. Prints

  count N              the result count the page reports
  milliseconds MS      the time its last search took to find and show its
                       results, as the page measured it
  ready MS             from the start of the page's load to the page ready
                       with its index
  result HREF TITLE    each result shown, in order
  page URL             the page the first result opened
  heading TEXT         that page's <h1>

and exits 1 with a line "error ..." when something does not happen in time.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, profile):
        self.to_browser_read, self.to_browser = os.pipe()
        self.from_browser, self.from_browser_write = os.pipe()
        arguments = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1000,800",
                     "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(2, "--no-sandbox")

        def pipes():
            os.dup2(self.to_browser_read, 3)
            os.dup2(self.from_browser_write, 4)

        self.process = subprocess.Popen(arguments, preexec_fn=pipes, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(self.to_browser_read)
        os.close(self.from_browser_write)
        self.pending = b""
        self.next_id = 0
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + 60
        while time.time() < deadline:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
        raise RuntimeError("%s: no answer" % method)

    def receive(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def wait_for(self, expression, what, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                value = self.evaluate(expression)
            except RuntimeError:  # between two pages there is no context to ask
                value = None
            if value:
                return value
            time.sleep(0.02)
        raise RuntimeError("timed out waiting for " + what)

    def click(self, selector):
        box = self.evaluate("(function(){var r=document.querySelector(%s).getBoundingClientRect();"
                            "return [r.left + r.width / 2, r.top + r.height / 2];})()" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def type(self, text):
        for c in text:
            self.send("Input.dispatchKeyEvent", {"type": "keyDown", "text": c, "key": c, "unmodifiedText": c})
            self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": c})


def main():
    page, words = sys.argv[1], sys.argv[2]
    follow = "--no-follow" not in sys.argv[3:]
    profile = None
    if "--profile" in sys.argv:
        profile = sys.argv[sys.argv.index("--profile") + 1]
    own_profile = profile is None
    if own_profile:
        profile = tempfile.mkdtemp(prefix="type-search-")
    browser = Browser(profile)
    try:
        targets = browser.send("Target.getTargets", session=False)["targetInfos"]
        target = next(t["targetId"] for t in targets if t["type"] == "page")
        browser.session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                       session=False)["sessionId"]
        browser.send("Page.enable")
        browser.send("Page.navigate", {"url": pathlib.Path(page).resolve().as_uri()})
        browser.wait_for("document.readyState === 'complete' && !!document.getElementById('search-results')"
                         " && document.getElementById('search-results').hasAttribute('data-count')",
                         "the search page")
        browser.click("#search-field")
        browser.type(words)
        expected = json.dumps(words.strip())
        browser.wait_for("document.getElementById('search-field').value === %s && "
                         "document.getElementById('search-status').textContent.indexOf(%s) >= 0"
                         % (json.dumps(words), expected), "the results")
        found = browser.evaluate(
            "(function(){var l=document.getElementById('search-results');"
            "return {count: l.getAttribute('data-count'), ms: l.getAttribute('data-milliseconds'),"
            "ready: l.getAttribute('data-ready-milliseconds'),"
            "results: Array.prototype.map.call(l.querySelectorAll('li > a'),"
            "function(a){return [a.getAttribute('href'), a.textContent];})};})()")
        print("count %s" % found["count"])
        print("milliseconds %s" % found["ms"])
        print("ready %s" % found["ready"])
        for href, title in found["results"]:
            print("result %s %s" % (href, title))
        if follow and found["results"]:
            start = browser.evaluate("location.href")
            browser.click("#search-results li > a")
            browser.wait_for("location.href !== %s && document.readyState === 'complete'" % json.dumps(start),
                             "the first result's page")
            print("page %s" % browser.evaluate("location.href"))
            print("heading %s" % browser.evaluate("(document.querySelector('h1') || {}).textContent"))
    except RuntimeError as e:
        print("error %s" % e)
        sys.exit(1)
    finally:
        browser.close()
        if own_profile:
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
