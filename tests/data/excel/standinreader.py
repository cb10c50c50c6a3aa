#!/usr/bin/python3
"""A stand-in for the workbook reader, put beside a copy of a test program:
leaves the file named by TESSARY_STANDIN_CACHE as "workbook.sqlite" in the
work folder, with the "complete" marker beside it, and reports a read.

usage: tessary-workbook-reader WORKBOOK WORKFOLDER
"""
import os
import shutil
import sys

folder = sys.argv[2]
shutil.copyfile(os.environ["TESSARY_STANDIN_CACHE"], os.path.join(folder, "workbook.sqlite"))
with open(os.path.join(folder, "complete"), "w") as marker:
    marker.write("1")
