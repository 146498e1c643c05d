#!/usr/bin/python3
"""Checks the translation catalogues against the programs' texts.

    check_catalogues.py SOURCE_DIR

The programs' texts are the UTF-16 literals with Cyrillic letters in config/, service/,
store/ and tools/ (tests aside), adjacent literals joined, line breaks as "\\n". Fails, naming
each fault, when a text has no English in translations/vorlane_en.ts (and prints the line to
add), when vorlane_en.ts holds a text that no program has, when a catalogue has a message
twice, leaves one untranslated, loses or adds a %N of its source, or translates a window
title that other programs look for.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

SYSTEM_FOLDERS = ["config", "service", "store", "tools"]
FIXED_TITLES = {"Vorlane Config", "Kestrine Hibernate 1.30"}
CYRILLIC = re.compile("[\u0400-\u04ff]")
LITERAL = re.compile(r'(?<![A-Za-z0-9_])u"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}


def unescape(body):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), body)


def literals(code):
    """The texts of the code's u"" literals, adjacent ones joined as the compiler joins them."""
    texts = []
    end = None
    for match in LITERAL.finditer(code):
        text = unescape(match.group(1))
        if end is not None and code[end:match.start()].strip() == "":
            texts[-1] += text
        else:
            texts.append(text)
        end = match.end()
    return texts


def program_texts(root):
    texts = set()
    for folder in SYSTEM_FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")) or name.endswith("_test.cpp"):
                    continue
                with open(os.path.join(directory, name), encoding="utf-8") as source:
                    for text in literals(source.read()):
                        if CYRILLIC.search(text):
                            texts.add(text.replace("\r\n", "\n"))
    return texts


def messages(path, faults):
    """The catalogue's translations by source text."""
    found = {}
    for message in ElementTree.parse(path).getroot().iter("message"):
        source = message.findtext("source", "")
        translation = message.find("translation")
        name = os.path.basename(path)
        if source in found:
            faults.append("%s: twice: %r" % (name, source))
        text = translation.text if translation is not None and translation.text else ""
        if not text or translation.get("type") in ("unfinished", "vanished", "obsolete"):
            faults.append("%s: no translation of %r" % (name, source))
        if sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
            faults.append("%s: the numbers %%N differ in %r" % (name, source))
        if source in FIXED_TITLES:
            faults.append("%s: %r is a window title that other programs look for" % (name, source))
        found[source] = text
    return found


def line_of(text):
    escaped = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\n", "&#10;")
    return "<message><source>%s</source><translation>ENGLISH</translation></message>" % escaped


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    faults = []
    folder = os.path.join(root, "translations")
    english = messages(os.path.join(folder, "vorlane_en.ts"), faults)
    messages(os.path.join(folder, "vorlane_ru.ts"), faults)
    texts = program_texts(root)
    for text in sorted(texts - english.keys()):
        faults.append("vorlane_en.ts: no English of %r; add:\n    %s" % (text, line_of(text)))
    for text in sorted(english.keys() - texts):
        faults.append("vorlane_en.ts: no program has the text %r" % text)
    for fault in faults:
        print(fault)
    print("%d texts of the programs, %d faults" % (len(texts), len(faults)))
    return 1 if faults else 0


sys.exit(main())
