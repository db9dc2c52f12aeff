#!/usr/bin/env python3
"""Walks a version-4.0 data-log file with nothing but the standard library,
as a second opinion on the C++ writer: every block's tag, length, reserved
bytes and offset, the PID info positions of the values, and the checksum.

  log_tool.py walk FILE [FILE ...]
      each FILE holds the plain stream, or the encoded container around it
      (decoded with the container tool of the foundation tests).

For each file prints "== FILE", one line per block ("offset tag detail")
and a last line "summary ...", or "error: ..." saying what is wrong. Exits
0 when every file is sound, else 1.
"""
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "foundation"))
import container_tool  # noqa: E402


class WalkError(Exception):
    pass


def fail(message):
    raise WalkError(message)


class Walker:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.lines = []

    def take(self, n, what):
        if self.pos + n > len(self.data):
            fail("%s at %d runs past the end (%d bytes)" % (what, self.pos, len(self.data)))
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def block(self, n, tag, what):
        start = self.pos
        piece = self.take(n, what)
        if tag is not None and piece[0:4] != tag:
            fail("%s at %d has tag %r, not %r" % (what, start, piece[0:4], tag))
        return start, piece

    def zeros(self, piece, first, what, start):
        if piece[first:] != bytes(len(piece) - first):
            fail("%s at %d: reserved bytes are not 0" % (what, start))

    def text_body(self, n, what, start):
        if n == 0:
            fail("%s at %d: length 0" % (what, start))
        body = self.take(n, what)
        if body[-1] != 0:
            fail("%s at %d: no final 0 byte" % (what, start))
        try:
            return body[:-1].decode("utf-8")
        except UnicodeDecodeError:
            fail("%s at %d: not UTF-8" % (what, start))

    def text(self, what):
        start, head = self.block(8, b"UTF8", what)
        (n,) = struct.unpack("<I", head[4:8])
        value = self.text_body(n, what, start)
        self.lines.append("%d UTF8 %s %d" % (start, what, n))
        return value


def walk(data):
    if data[0:4] == b"KVXF":
        try:
            data = container_tool.decode(data)
        except (SystemExit, zlib.error, ValueError) as e:
            fail("the container does not decode (%s)" % e)
    w = Walker(data)
    start, header = w.block(64, b"KVXL", "header")
    major, minor, start_time = struct.unpack("<HHQ", header[4:16])
    if (major, minor) != (4, 0):
        fail("version %d.%d, not 4.0" % (major, minor))
    w.zeros(header, 16, "header", start)
    w.lines.append("%d KVXL %d.%d %d" % (start, major, minor, start_time))
    w.text("password")
    vin = w.text("vin")
    comment = w.text("comment")
    pid_xml = w.text("pidinfo")
    try:
        root = ElementTree.fromstring(pid_xml)
    except ElementTree.ParseError as e:
        fail("PID info is not XML: %s" % e)
    if root.tag != "log_file_pid_info" or root.get("major_version") != "1" or root.get("minor_version") != "0":
        fail("PID info root is %s %r" % (root.tag, root.attrib))
    pid_ids = [entry.findtext("unique_id", "") for entry in root]

    start, head = w.block(32, b"FRMA", "frame list")
    w.zeros(head, 8, "frame list", start)
    (frame_count,) = struct.unpack("<I", head[4:8])
    w.lines.append("%d FRMA %d" % (start, frame_count))
    value_count = 0
    for frame in range(frame_count):
        start, head = w.block(32, b"FRMH", "frame %d" % frame)
        flags, stamp, count = struct.unpack("<IQI", head[4:20])
        w.zeros(head, 20, "frame %d" % frame, start)
        if flags & ~3:
            fail("frame %d at %d: unknown flags %#x" % (frame, start, flags))
        w.lines.append("%d FRMH %d flags %d stamp %d values %d" % (start, frame, flags, stamp, count))
        if flags & 2:
            w.text("frame %d text" % frame)
        for value in range(count):
            what = "frame %d value %d" % (frame, value)
            start, head = w.block(12, None, what)
            position, kind, stamp = struct.unpack("<iII", head)
            if not 0 <= position < len(pid_ids):
                fail("%s at %d: PID info position %d of %d" % (what, start, position, len(pid_ids)))
            if kind == 1:
                w.take(16, what)
            else:
                w.text(what + " metric")
                w.text(what + " english")
            value_count += 1
    start, head = w.block(16, b"NVSH", "pair list")
    w.zeros(head, 8, "pair list", start)
    (pair_count,) = struct.unpack("<I", head[4:8])
    w.lines.append("%d NVSH %d" % (start, pair_count))
    for pair in range(pair_count):
        start, head = w.block(16, b"UNVH", "pair %d" % pair)
        name_length, value_length = struct.unpack("<II", head[4:12])
        w.zeros(head, 12, "pair %d" % pair, start)
        name = w.text_body(name_length, "pair %d name" % pair, start)
        w.text_body(value_length, "pair %d value" % pair, start)
        w.lines.append("%d UNVH %s" % (start, name))
    checksum = sum(data[:w.pos]) % (1 << 32)
    start, trailer = w.block(32, b"LOGF", "trailer")
    w.zeros(trailer, 8, "trailer", start)
    (stored,) = struct.unpack("<I", trailer[4:8])
    if stored != checksum:
        fail("checksum %#x, the bytes add up to %#x" % (stored, checksum))
    w.lines.append("%d LOGF %#x" % (start, stored))
    if w.pos != len(data):
        fail("%d bytes after the trailer" % (len(data) - w.pos))
    for line in w.lines:
        print(line)
    print("summary start=%d vin=%s comment=%s pids=%d frames=%d values=%d pairs=%d checksum=%#x size=%d"
          % (start_time, vin, comment, len(pid_ids), frame_count, value_count, pair_count, stored, len(data)))


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "walk":
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sound = True
    for path in sys.argv[2:]:
        print("== " + path)
        try:
            with open(path, "rb") as f:
                walk(f.read())
        except (OSError, WalkError) as e:
            print("error: %s" % e)
            sound = False
    sys.exit(0 if sound else 1)


if __name__ == "__main__":
    main()
