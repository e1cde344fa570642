#!/usr/bin/env python3
"""Runs the program in the ways a shell cannot: at a terminal, interrupted, or with a standard
error that refuses writes. Prints what the program wrote, then "exit=<code>" on the last line.

  drive.py answer <text> -- <command...>
      standard input, output and error on a pseudo-terminal; types <text> and a line feed once the
      "[y/N] " prompt shows.
  drive.py interrupt <seconds> -- <command...>
      standard error is read line by line; at the first progress line (or after <seconds>) the
      program gets SIGINT, as Ctrl-C gives it.
  drive.py sealed-stderr -- <command...>
      standard input on a pseudo-terminal, standard error a sealed memory file: every write to it
      fails with "permission denied".
"""
import fcntl
import os
import pty
import select
import signal
import subprocess
import sys
import time


def read_all(fd, until=None, deadline=600.0):
    """Reads from fd until end of input, or until `until` (bytes) shows when it is given."""
    out = b""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal's other side closed
            break
        if not chunk:
            break
        out += chunk
        if until is not None and until in out:
            break
    return out


def answer(text, command):
    master, slave = pty.openpty()
    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    seen = read_all(master, until=b"[y/N] ")
    if b"[y/N] " in seen:
        os.write(master, text.encode() + b"\n")
    seen += read_all(master)
    code = child.wait(timeout=600)
    os.close(master)
    sys.stdout.write(seen.decode("utf-8", "replace"))
    return code


def interrupt(seconds, command):
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    end = time.monotonic() + seconds
    err = b""
    while time.monotonic() < end:
        ready, _, _ = select.select([child.stderr], [], [], 0.01)
        if ready:
            line = child.stderr.readline()
            err += line
            if b'"type":"progress"' in line or not line:
                break
    child.send_signal(signal.SIGINT)
    out, rest = child.communicate(timeout=600)
    sys.stdout.write(out.decode("utf-8", "replace"))
    sys.stdout.write((err + rest).decode("utf-8", "replace")[-2000:])
    return child.returncode


def sealed_stderr(command):
    master, slave = pty.openpty()
    sealed = os.memfd_create("sealed-stderr", os.MFD_ALLOW_SEALING)
    fcntl.fcntl(sealed, fcntl.F_ADD_SEALS, fcntl.F_SEAL_WRITE | fcntl.F_SEAL_GROW | fcntl.F_SEAL_SHRINK)
    child = subprocess.Popen(command, stdin=slave, stdout=subprocess.PIPE, stderr=sealed, close_fds=True)
    os.close(slave)
    out, _ = child.communicate(timeout=600)
    os.close(master)
    os.close(sealed)
    sys.stdout.write(out.decode("utf-8", "replace"))
    return child.returncode


def main(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    split = argv.index("--")
    head, command = argv[:split], argv[split + 1:]
    if head[:1] == ["answer"] and len(head) == 2:
        code = answer(head[1], command)
    elif head[:1] == ["interrupt"] and len(head) == 2:
        code = interrupt(float(head[1]), command)
    elif head == ["sealed-stderr"]:
        code = sealed_stderr(command)
    else:
        sys.exit(__doc__)
    print(f"\nexit={code}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
