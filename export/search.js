// The search page of an exported help site. It finds the topics that have
// every word typed (the last one also as the start of a longer word, unless
// a blank follows it), best first, in the index that search-index.js
// assigns to helpSearchIndex, and lists them by title with an excerpt.
// Words are folded as the export folds them: decomposed, marks removed,
// lower case, and the letters that have no decomposition spelt out.
// Everything shown is set as text, never parsed as mark-up; the script
// loads nothing and needs no network.
(function () {
  "use strict";

  var PAGE_SIZE = 50;
  var DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Weight of a word in a topic by its class: once, twice, three times or
  // more, in the title.
  var CLASS_WEIGHT = [1, 1.4, 1.8, 4];
  // A longer word that the last word typed only begins.
  var PREFIX_WEIGHT = 0.3;
  var SPELT = {
    "\u00df": "ss", "\u00e6": "ae", "\u00f8": "o", "\u0111": "d", "\u00f0": "d", "\u0142": "l",
    "\u0131": "i", "\u00fe": "th", "\u0153": "oe", "\u0127": "h", "\u0167": "t", "\u0140": "l",
    "\u017f": "s", "\u03c2": "\u03c3"
  };
  var SPELT_LETTERS = /[\u00df\u00e6\u00f8\u0111\u00f0\u0142\u0131\u00fe\u0153\u0127\u0167\u0140\u017f\u03c2]/g;
  var MARKS = /\p{M}/gu;
  var WORD = /[\p{L}\p{N}_]+/gu;

  function fold(text) {
    return text.normalize("NFD").replace(MARKS, "").toLowerCase()
      .replace(SPELT_LETTERS, function (c) { return SPELT[c]; });
  }
  window.helpSearchFold = fold;  // for checking that it folds as the export does

  var form = document.getElementById("search-form");
  var field = document.getElementById("search-field");
  var status = document.getElementById("search-status");
  var list = document.getElementById("search-results");
  var more = document.getElementById("search-more");
  if (!form || !field || !status || !list || !more) return;
  var index = window.helpSearchIndex;
  if (!index || typeof index.titles !== "string" || typeof index.excerpts !== "string" ||
      typeof index.words !== "string" || typeof index.postings !== "string" || !index.files) {
    status.textContent = "The search index (search-index.js) could not be loaded.";
    return;
  }
  // Each list is one string, every item followed by its separator.
  function items(joined, separator) {
    var parts = joined.split(separator);
    parts.pop();
    return parts;
  }
  var titles = items(index.titles, "\n");
  var excerpts = items(index.excerpts, "\n");
  var words = items(index.words, " ");
  var postingLists = items(index.postings, " ");
  if (postingLists.length !== words.length || excerpts.length !== titles.length) {
    status.textContent = "The search index (search-index.js) is damaged.";
    return;
  }

  var VALUE = new Int8Array(128).fill(-1);
  for (var d = 0; d < DIGITS.length; d++) VALUE[DIGITS.charCodeAt(d)] = d;

  // Decodes a coded list into `buffer` (never shorter than the list's
  // characters, so it holds every value); returns the count.
  var buffer = new Int32Array(1024);
  function decode(coded) {
    if (buffer.length < coded.length) buffer = new Int32Array(coded.length * 2);
    var n = 0, value = 0;
    for (var i = 0; i < coded.length; i++) {
      var digit = VALUE[coded.charCodeAt(i) & 127];
      if (digit >= 32) {
        value = value * 32 + (digit - 32);
      } else if (digit >= 0) {
        buffer[n++] = value * 32 + digit;
        value = 0;
      }
    }
    return n;
  }

  var topicCount = titles.length;
  var topicFile = new Uint16Array(topicCount);
  var topicNumber = new Uint16Array(topicCount);
  (function () {
    var n = decode(index.numbers || "");
    var raw = buffer;
    var k = 0;
    for (var f = 0; f < index.files.length; f++) {
      var number = 0;
      for (var c = 0; c < index.files[f].count && k < n && k < topicCount; c++, k++) {
        number += raw[k];
        topicFile[k] = f;
        topicNumber[k] = number;
      }
    }
  })();

  function pageOf(topic) {
    var file = index.files[topicFile[topic]];
    return (file ? file.folder : "") + "topic-" + topicNumber[topic] + ".html";
  }

  // The first word at or after `key`, in code unit order as the export sorts.
  function lowerBound(key) {
    var lo = 0, hi = words.length;
    while (lo < hi) {
      var mid = (lo + hi) >>> 1;
      if (words[mid] < key) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Words typed, folded, each once; the last may be a prefix.
  function parse(query) {
    var typed = fold(query).match(WORD) || [];
    var seen = {}, terms = [];
    for (var i = 0; i < typed.length; i++) {
      if (!Object.prototype.hasOwnProperty.call(seen, typed[i])) {
        seen[typed[i]] = true;
        terms.push(typed[i]);
      }
    }
    var prefix = terms.length > 0 && !/\s$/.test(query) && typed[typed.length - 1] === terms[terms.length - 1];
    return { terms: terms, prefix: prefix };
  }

  var hits = new Uint8Array(topicCount);
  var scores = new Float64Array(topicCount);

  // The topics that have every term, best first.
  function search(parsed) {
    var terms = parsed.terms;
    if (terms.length === 0 || terms.length > 250) return [];
    hits.fill(0);
    scores.fill(0);
    // hits[k] === t: topic k has every term before term t.
    for (var t = 0; t < terms.length; t++) {
      var term = terms[t];
      var lo = lowerBound(term), hi = lo;
      var isPrefix = parsed.prefix && t === terms.length - 1;
      if (isPrefix) {
        while (hi < words.length && words[hi].lastIndexOf(term, 0) === 0) hi++;
      } else if (hi < words.length && words[hi] === term) {
        hi++;
      }
      if (hi === lo) return [];
      for (var w = lo; w < hi; w++) {
        var n = decode(postingLists[w]);
        var rarity = Math.log(1 + topicCount / n);
        if (words[w] !== term) rarity *= PREFIX_WEIGHT;
        var topic = -1;
        for (var p = 0; p < n; p++) {
          var value = buffer[p];
          topic += value >>> 2;
          if (topic >= topicCount) break;
          if (hits[topic] === t) {
            hits[topic] = t + 1;
            scores[topic] += CLASS_WEIGHT[value & 3] * rarity;
          }
        }
      }
    }
    var found = [];
    for (var k = 0; k < topicCount; k++) if (hits[k] === terms.length) found.push(k);
    found.sort(function (a, b) { return scores[b] - scores[a] || a - b; });
    return found;
  }

  // Text with the words that match a term in <mark>.
  function appendMarked(parent, text, parsed) {
    var last = parsed.terms[parsed.terms.length - 1];
    var at = 0, match;
    WORD.lastIndex = 0;
    while ((match = WORD.exec(text)) !== null) {
      var word = fold(match[0]);
      var hit = parsed.terms.indexOf(word) >= 0 || (parsed.prefix && word.lastIndexOf(last, 0) === 0);
      if (!hit) continue;
      if (match.index > at) parent.appendChild(document.createTextNode(text.slice(at, match.index)));
      var mark = document.createElement("mark");
      mark.textContent = match[0];
      parent.appendChild(mark);
      at = match.index + match[0].length;
    }
    if (at < text.length) parent.appendChild(document.createTextNode(text.slice(at)));
  }

  var found = [], shown = 0, current = null;

  function showMore() {
    var end = Math.min(found.length, shown + PAGE_SIZE);
    var fragment = document.createDocumentFragment();
    for (; shown < end; shown++) {
      var topic = found[shown];
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = pageOf(topic);
      appendMarked(link, titles[topic], current);
      item.appendChild(link);
      if (index.files.length > 1) {
        var file = document.createElement("span");
        file.className = "file";
        file.textContent = index.files[topicFile[topic]].name;
        item.appendChild(document.createTextNode(" "));
        item.appendChild(file);
      }
      var excerpt = excerpts[topic];
      if (excerpt) {
        var p = document.createElement("p");
        p.className = "excerpt";
        appendMarked(p, excerpt, current);
        item.appendChild(p);
      }
      fragment.appendChild(item);
    }
    list.appendChild(fragment);
    more.hidden = shown >= found.length;
  }

  function run(query) {
    var started = performance.now();
    current = parse(query);
    found = search(current);
    list.textContent = "";
    shown = 0;
    if (current.terms.length === 0) {
      status.textContent = "Type words to search " + topicCount + (topicCount === 1 ? " topic." : " topics.");
    } else if (found.length === 0) {
      status.textContent = "No topic has every word of \u201c" + query.trim() + "\u201d.";
    } else {
      status.textContent = found.length + (found.length === 1 ? " topic matches" : " topics match") +
          " \u201c" + query.trim() + "\u201d.";
    }
    showMore();
    // For measuring: the results found and the time to find and show them.
    list.setAttribute("data-count", String(found.length));
    list.setAttribute("data-milliseconds", (performance.now() - started).toFixed(2));
  }

  function remember(query) {
    try {
      history.replaceState(null, "", query ? "?q=" + encodeURIComponent(query) : location.pathname);
    } catch (e) {
      // Some browsers keep file:// pages from changing their address.
    }
  }

  more.addEventListener("click", showMore);
  field.addEventListener("input", function () { run(field.value); });
  form.addEventListener("submit", function (event) {
    event.preventDefault();
    run(field.value);
    remember(field.value);
  });
  field.addEventListener("change", function () { remember(field.value); });

  // For measuring: from the start of the page's load to a search page
  // ready with its index.
  list.setAttribute("data-ready-milliseconds", performance.now().toFixed(1));
  var query = new URLSearchParams(location.search).get("q") || "";
  field.value = query;
  run(query);
  if (!query) field.focus();
})();
