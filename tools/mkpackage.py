#!/usr/bin/env python3
"""Makes the Windows package: one zip with the programs and a text, all at its top level.

    mkpackage.py OUT.zip FILE... --text TEXT...

Each FILE goes in as it is; each TEXT (plain ASCII) with Windows line ends,
whatever line ends it has in the source tree. The zip is written beside OUT
and renamed into place, so an interrupted run never leaves half a package.
"""
import os
import sys
import time
import zipfile


class PackageError(Exception):
    pass


def crlf(path):
    with open(path, 'rb') as f:
        data = f.read()
    try:
        data.decode('ascii')
    except UnicodeDecodeError:
        raise PackageError(f'{path}: not plain ASCII')
    lines = data.replace(b'\r\n', b'\n').split(b'\n')
    if lines and lines[-1] == b'':
        lines.pop()
    return b''.join(line + b'\r\n' for line in lines)


def make(out, files, texts):
    names = [os.path.basename(p) for p in files + texts]
    if len(set(n.lower() for n in names)) != len(names):
        raise PackageError('two entries of the same name: ' + ' '.join(names))
    for path in files + texts:
        if not os.path.isfile(path):
            raise PackageError(f'{path}: not found')
    partial = out + '.partial'
    try:
        with zipfile.ZipFile(partial, 'w', zipfile.ZIP_DEFLATED) as z:
            for path in files:
                z.write(path, os.path.basename(path))
            for path in texts:
                entry = zipfile.ZipInfo(os.path.basename(path), time.localtime(os.path.getmtime(path))[:6])
                entry.compress_type = zipfile.ZIP_DEFLATED
                entry.external_attr = 0o644 << 16
                z.writestr(entry, crlf(path))
        os.replace(partial, out)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def main(argv):
    if len(argv) < 3 or '--text' not in argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    split = argv.index('--text')
    out, files, texts = argv[1], argv[2:split], argv[split + 1:]
    try:
        make(out, files, texts)
    except (PackageError, OSError) as e:
        print(f'mkpackage: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
