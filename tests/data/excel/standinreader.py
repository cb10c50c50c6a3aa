#!/usr/bin/python3
"""A stand-in for the workbook reader, put beside a copy of a test program.
It speaks the reader's exchange with the program (its control socket as
descriptor 3; per read the workbook's path and work folder split by a zero
byte, with the read's socket passed along; "started PID", then "ended
STATUS" on that socket), and each read leaves the file named by
TESSARY_STANDIN_CACHE as "workbook.sqlite" in the work folder, with the
"complete" marker beside it, and reports success.
"""
import os
import shutil
import socket

control = socket.socket(fileno=3)
while True:
    try:
        message, descriptors, _, _ = socket.recv_fds(control, 65536, 1)
    except OSError:
        break
    if not message:
        break
    if not descriptors:
        continue
    read = socket.socket(fileno=descriptors[0])
    folder = message.split(b"\0", 1)[1].decode()
    pid = os.fork()
    if pid == 0:
        shutil.copyfile(os.environ["TESSARY_STANDIN_CACHE"], os.path.join(folder, "workbook.sqlite"))
        with open(os.path.join(folder, "complete"), "w") as marker:
            marker.write("1")
        os._exit(0)
    read.send(b"started %d" % pid)
    _, status = os.waitpid(pid, 0)
    read.send(b"ended %d" % status)
    read.close()
