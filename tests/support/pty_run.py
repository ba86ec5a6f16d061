#!/usr/bin/env python3
"""Runs a program with one of its output streams on a pseudo-terminal.

Usage: pty_run.py stdout|stderr PROGRAM [ARGS...]

The named stream of PROGRAM is the slave side of a new pseudo-terminal; what
the program writes there is copied to this script's stream of the same name.
The other stream and standard input are inherited. Exits with the program's
status.
"""
import os
import pty
import subprocess
import sys


def main():
    stream, command = sys.argv[1], sys.argv[2:]
    master, slave = pty.openpty()
    kwargs = {"stdout": slave} if stream == "stdout" else {"stderr": slave}
    child = subprocess.Popen(command, **kwargs)
    os.close(slave)
    target = sys.stdout.buffer if stream == "stdout" else sys.stderr.buffer
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO once the child has closed the terminal
            break
        if not data:
            break
        target.write(data)
    target.flush()
    sys.exit(child.wait())


if __name__ == "__main__":
    main()
