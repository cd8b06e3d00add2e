#!/usr/bin/env python3
"""Remakes the seeds of fuzz/corpus/ that are derived from other files: the
conversion and mapping seeds from samples/, the picture seeds from
samples/graphics/ (the tiny pictures of every format in corpus/picture_fuzz
are committed as they are), the stored names, and, given a qbd program, the
7.0 documents that it makes of the samples with tiny pictures.

    fuzz/make_seeds.py [build/bin/qbd]
"""
import hashlib
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

top = pathlib.Path(__file__).resolve().parent.parent
corpus = top / 'fuzz' / 'corpus'
samples = top / 'samples'
versions = {31200: 0, 32457: 1, 30348: 2}  # the version byte of conversion_fuzz


def put(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def conversion_seed(document, pictures):
    out = bytes([versions.get(len(document), 3), 95]) + struct.pack('<I', len(document)) + document
    for name, data in pictures:
        out += bytes([len(name)]) + name + struct.pack('<I', len(data)) + data
    return out


graphics = sorted((samples / 'graphics').iterdir())
tiny = {p.name: p.read_bytes() for p in sorted((corpus / 'picture_fuzz').glob('*.*'))}
for sample in sorted(samples.glob('*.qbd')):
    document = sample.read_bytes()
    stem = sample.stem
    # The sample's own graphics folder, as `qbd convert` would see it.
    put('conversion_fuzz', stem, conversion_seed(document, [(p.name.encode(), p.read_bytes()) for p in graphics]))
    # The same layout with tiny pictures of other formats under the names it asks for.
    swapped = [(b'logo.png', tiny['palette.png']), (b'photo.jpg', tiny['progressive.jpg']),
               (b'stamp.bmp', tiny['rgb565.bmp'])]
    put('conversion_fuzz', stem + '-tiny', conversion_seed(document, swapped))
    put('mapping_fuzz', stem, bytes([versions[len(document)], 95]) + document)
for p in graphics:
    put('picture_fuzz', 'sample-' + p.name, p.read_bytes())

names = [
    b'logo.png', b'LOGO.PNG', b'photo.jpg', b'\xc4rger.bmp', b'\xe4RGER.BMP', b'sub\\badge.gif',
    b'SUB/Deeper\\stamp.png', b'link_sub\\deeper\\stamp.png', b'link_in', b'.\\logo.png', b'sub\\\\badge.gif',
    b'dup.png', b'Dup.png', b'link_out', b'link_abs', b'link_out_dir\\inside-secret.png', b'link_up\\outside.png',
    b'sub\\link_back', b'dangling', b'dangling_out', b'..\\outside.png', b'sub\\..\\..\\outside.png',
    b'\\graphics\\logo.png', b'/etc/passwd', b'C:\\graphics\\logo.png', b'logo.png\x00..\\outside.png',
    b'  logo.png  ', b'missing.png', b'',
]
for name in names:
    put('picture_name_fuzz', hashlib.sha1(name).hexdigest()[:12], name)

if len(sys.argv) > 1:
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / 'graphics').mkdir()
        for name, picture in (('logo.png', 'palette.png'), ('photo.jpg', 'colour.jpg'), ('stamp.bmp', 'rgb24.bmp')):
            (work / 'graphics' / name).write_bytes(tiny[picture])
        for sample in sorted(samples.glob('*.qbd')):
            shutil.copy(sample, work)
            converted = work / (sample.stem + '-7.0.qbd')
            subprocess.run([sys.argv[1], 'convert', str(work / sample.name), '-o', str(converted)],
                           check=True, stdout=subprocess.DEVNULL)
            document = converted.read_bytes()
            put('document_fuzz', sample.stem, document)
            put('verify70_fuzz', sample.stem, document)
        # The verification target's own form: a converted sample (picked by
        # an even first byte), its length kept, no changes.
        for i, stem in enumerate(('member-6.5', 'staff-6.2', 'visitor-2002')):
            put('verify70_fuzz', stem + '-as-is', bytes([2 * i, 0, 0, 0]))
            # An even first byte makes the target write the tag itself and pad
            # the file to the three record sections; here only the header is kept.
            put('document_fuzz', sample.stem + '-header', b'6' + document[1:2919])
