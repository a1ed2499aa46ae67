#!/usr/bin/env python3
"""Solves an EPD file through the xboard protocol, one position at a time.

The engine gets each position by setboard and a fixed time per move by st,
and its "move" answer is judged against the bm (or am) moves. This is the
reference figure for the engine's own test command at the same time:

  tests/tools/epd_xboard_check.py build/release/tavlin ../shared/testdata/wac.epd 0.5
"""
import os
import re
import select
import subprocess
import sys


def operations(line):
    """FEN (four fields) and the bm, am moves of an EPD line."""
    fields = line.split()
    fen = " ".join(fields[:4])
    rest = line.split(None, 4)[4] if len(fields) > 4 else ""
    ops = {}
    for op in re.findall(r'([^;"]*(?:"[^"]*"[^;"]*)*);?', rest):
        words = op.split()
        if words:
            ops.setdefault(words[0], words[1:])
    return fen, ops.get("bm"), ops.get("am")


def bare(move):
    return move.rstrip("+#!?")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: epd_xboard_check.py <engine> <file.epd> <seconds>")
    engine, path, seconds = sys.argv[1:]
    p = subprocess.Popen([engine, "xboard"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         text=True)
    # Lines are split here: a buffered reader would hide lines from select.
    pending = [""]

    def send(text):
        p.stdin.write(text + "\n")
        p.stdin.flush()

    def wait_for(pattern, timeout=120):
        fd = p.stdout.fileno()
        while True:
            while "\n" in pending[0]:
                line, pending[0] = pending[0].split("\n", 1)
                m = re.match(pattern, line)
                if m:
                    return m
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                sys.exit("no answer from the engine")
            data = os.read(fd, 65536)
            if not data:
                sys.exit("the engine ended")
            pending[0] += data.decode(errors="replace")

    send("xboard")
    send("protover 2")
    wait_for(r"feature done=1")
    send("easy")
    right = judged = 0
    with open(path) as f:
        for line in f:
            fen, bm, am = operations(line.strip())
            if not bm and not am:
                continue
            send("new")
            send("force")
            send("setboard " + fen)
            send("st " + seconds)
            send("go")
            move = bare(wait_for(r"move (\S+)").group(1))
            judged += 1
            if bm:
                ok = move in [bare(m) for m in bm]
            else:
                ok = move not in [bare(m) for m in am]
            right += ok
            print(f"{judged:4d} {'right' if ok else 'wrong'} {move}", flush=True)
    send("quit")
    p.wait(timeout=30)
    print(f"solved {right} of {judged}")


if __name__ == "__main__":
    main()
