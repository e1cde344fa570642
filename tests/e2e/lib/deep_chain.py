"""Deep directory chains for the deep-tree check and benchmark.

  deep_chain.py build <top> <file name> <age in days> <levels>
      a chain of <levels> directories "d" below <top>, each holding one 100-byte file, built
      relative to an open directory (no path grows with the depth);
  deep_chain.py stage <top> <levels>
      the renames alone that staging needs over such a chain (each file, then each directory on
      the way back up, moved into a fresh directory beside it and removed there).
"""
import os
import sys
import time


def build(top, name, days, levels):
    stamp = time.time() - days * 86400
    os.makedirs(top, exist_ok=True)
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
        f = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd)
        os.write(f, b"x" * 100)
        os.close(f)
        os.mkdir("d", dir_fd=fd)
        os.utime(name, (stamp, stamp), dir_fd=fd)
        os.utime("d", (stamp, stamp), dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def staged(fd, name, directory):
    os.mkdir("s", dir_fd=fd)
    os.rename(name, "s/t", src_dir_fd=fd, dst_dir_fd=fd)
    if directory:
        os.rmdir("s/t", dir_fd=fd)
    else:
        os.unlink("s/t", dir_fd=fd)
    os.rmdir("s", dir_fd=fd)


def stage(top, levels):
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
        staged(fd, "f", False)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    for _ in range(levels):
        above = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = above
        staged(fd, "d", True)
    os.close(fd)


if __name__ == "__main__":
    if sys.argv[1] == "build":
        build(sys.argv[2], sys.argv[3], float(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "stage":
        stage(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit("usage: deep_chain.py build|stage ...")
