#!/usr/bin/python3
# Reads back, through UNO, what the Calc on pipe PIPE shows of the document loaded from CSV:
#   calc_cells.py PIPE CSV ROWS
# Waits (bounded) for the connection, the document and its time column's seconds, then prints
# one line per row of column A, "<row>\t<VALUE|TEXT|EMPTY|FORMULA>\t<displayed text>", and
# "modified\t<True|False>". Exit 1 when the office or the document never came.
import os
import re
import sys
import time

import uno
from com.sun.star.connection import NoConnectException

pipe, target, rows = sys.argv[1], os.path.realpath(sys.argv[2]), int(sys.argv[3])
deadline = time.monotonic() + 240
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
context = None
while context is None:
    try:
        context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
    except NoConnectException:
        if time.monotonic() > deadline:
            print("no connection", file=sys.stderr)
            sys.exit(1)
        time.sleep(0.5)
desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)


def find():
    found = desktop.getComponents().createEnumeration()
    while found.hasMoreElements():
        doc = found.nextElement()
        url = doc.getURL() if hasattr(doc, "getURL") else ""
        if url.startswith("file:") and os.path.realpath(uno.fileUrlToSystemPath(url)) == target:
            return doc
    return None


seconds = re.compile(r"\d:\d\d:\d\d")
while True:
    doc = find()
    if doc is not None:
        cell = doc.getSheets().getByIndex(0).getCellByPosition(0, 1)
        # The helper works after the load: give it its time, then report whatever is shown.
        if seconds.search(cell.getString()) or time.monotonic() > deadline:
            break
    elif time.monotonic() > deadline:
        print("no document", file=sys.stderr)
        sys.exit(1)
    time.sleep(0.5)
sheet = doc.getSheets().getByIndex(0)
for row in range(rows):
    cell = sheet.getCellByPosition(0, row)
    print("%d\t%s\t%s" % (row + 1, cell.getType().value, cell.getString()))
print("modified\t%s" % doc.isModified())
