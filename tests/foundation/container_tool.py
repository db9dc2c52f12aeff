#!/usr/bin/env python3
"""Reads and writes the encoded file container with nothing but the standard
library, as a second opinion on the C++ reader and writer.

  container_tool.py decode CONTAINER PLAIN [CONTAINER PLAIN ...]
      versions 1 and 2; chunk types 0, 1, 6, 10, 104
  container_tool.py encode-v1 PLAIN CONTAINER [PLAIN CONTAINER ...]
      version 1, type-6 chunks

Exits 0 on success; otherwise prints what is wrong and exits 1.
"""
import base64
import struct
import sys
import zlib

CHUNK = 32768


def fail(message):
    print("container_tool: " + message, file=sys.stderr)
    sys.exit(1)


def decode_chunk(kind, body):
    if kind in (0, 1):
        return body
    if kind == 6:
        return zlib.decompress(body)
    if kind == 10:
        return base64.b64decode(body, validate=True)
    if kind == 104:
        return zlib.decompress(base64.b64decode(body, validate=True))
    fail("chunk type %d is not handled here" % kind)


def decode(data):
    if len(data) < 128 or data[0:4] != b"KVXF":
        fail("no KVXF header")
    version = data[4]
    if version not in (1, 2):
        fail("version %d" % version)
    big = version == 1
    if data[-4:] != b"KVXZ":
        fail("no KVXZ trailer")
    trailer = data[-64:]
    if big:
        (total,) = struct.unpack(">Q", data[8:16])
        (count,) = struct.unpack(">I", trailer[56:60])
        if trailer[0:56] != bytes(56) or data[16:64] != bytes(48) or data[5] != 0:
            fail("non-zero reserved bytes")
    else:
        total, count = struct.unpack("<QI", trailer[48:60])
        if trailer[0:48] != bytes(48) or data[5:64] != bytes(59):
            fail("non-zero reserved bytes")
    fmt = ">III" if big else "<III"
    pos, index, plain, last_length = 64, 0, bytearray(), CHUNK
    while pos < len(data) - 64:
        head = data[pos:pos + 64]
        if head[0:4] != b"KVXC" or head[4] != 0 or head[6:8] != bytes(2) or head[20:64] != bytes(44):
            fail("bad chunk header at %d" % pos)
        plain_length, encoded_length, chunk_index = struct.unpack(fmt, head[8:20])
        if chunk_index != index:
            fail("chunk %d has index %d" % (index, chunk_index))
        body = data[pos + 64:pos + 64 + encoded_length]
        if len(body) != encoded_length:
            fail("chunk %d is cut short" % index)
        piece = decode_chunk(head[5], body)
        if len(piece) != plain_length or not 0 < plain_length <= CHUNK:
            fail("chunk %d: %d plain bytes, header says %d" % (index, len(piece), plain_length))
        if index > 0 and last_length != CHUNK:
            fail("chunk %d follows a chunk that is not full" % index)
        last_length = plain_length
        plain += piece
        pos += 64 + encoded_length
        index += 1
    if pos != len(data) - 64:
        fail("chunks run into the trailer")
    if index != count:
        fail("%d chunks, trailer says %d" % (index, count))
    if len(plain) != total:
        fail("%d plain bytes, total says %d" % (len(plain), total))
    return bytes(plain)


def encode_v1(plain):
    out = bytearray(b"KVXF" + bytes([1, 0, 0, 0]) + struct.pack(">Q", len(plain)) + bytes(48))
    count = 0
    for start in range(0, len(plain), CHUNK):
        piece = plain[start:start + CHUNK]
        body = zlib.compress(piece)
        out += b"KVXC" + bytes([0, 6, 0, 0]) + struct.pack(">III", len(piece), len(body), count) + bytes(44)
        out += body
        count += 1
    out += bytes(56) + struct.pack(">I", count) + b"KVXZ"
    return bytes(out)


def main():
    args = sys.argv[2:]
    if len(sys.argv) < 4 or len(args) % 2 or sys.argv[1] not in ("decode", "encode-v1"):
        fail(__doc__)
    convert = decode if sys.argv[1] == "decode" else encode_v1
    for source, target in zip(args[0::2], args[1::2]):
        with open(source, "rb") as f:
            data = f.read()
        with open(target, "wb") as f:
            f.write(convert(data))


if __name__ == "__main__":
    main()
