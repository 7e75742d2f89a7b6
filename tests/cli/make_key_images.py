#!/usr/bin/python3
"""Writes COUNT distinct full key images into FOLDER as key-00000.512 ...:
the given image with its Q1 and Q2 cycle counters replaced by the image's
number (and its identification number by number % LIMITERS when LIMITERS is
given), so that each has its own SHA-256.
   make_key_images.py IMAGE.512 FOLDER COUNT [FIRST [LIMITERS]]"""
import os
import sys

source, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
first = int(sys.argv[4]) if len(sys.argv) > 4 else 0
limiters = int(sys.argv[5]) if len(sys.argv) > 5 else 0
base = bytearray(open(source, "rb").read())
os.makedirs(folder, exist_ok=True)
for n in range(first, first + count):
    image = bytearray(base)
    image[110:112] = (n & 0xFFFF).to_bytes(2, "little")
    image[112:114] = (n >> 16).to_bytes(2, "little")
    if limiters:
        image[8:10] = (n % limiters + 1).to_bytes(2, "little")
    with open(os.path.join(folder, "key-%05d.512" % n), "wb") as out:
        out.write(image)
