#!/usr/bin/python3
"""A FUSE file system for the tests: one file, disk.img, of the size given,
held in memory, whose every read and write first sleeps for the number of
milliseconds last written into the file stall_ms (0 at start). A loop device
over disk.img is a disk that stalls every request. Writing "OFFSET LENGTH"
into the file unsteady makes every read of those bytes of disk.img return
them altered, differently on each read, as through a failing card reader.

usage: stall_fs.py MOUNTPOINT SIZE_BYTES"""
import errno, stat, sys, threading, time
from fusepy import FUSE, FuseOSError, Operations

class StallFs(Operations):
    def __init__(self, size):
        self.data = bytearray(size)
        self.stall_ms = 0
        self.unsteady = (0, 0)
        self.reads = 0
        self.mutex = threading.Lock()

    def getattr(self, path, fh=None):
        now = time.time()
        if path == '/':
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_ctime=now, st_mtime=now, st_atime=now)
        if path == '/disk.img':
            return dict(st_mode=stat.S_IFREG | 0o666, st_nlink=1, st_size=len(self.data), st_ctime=now, st_mtime=now, st_atime=now)
        if path in ('/stall_ms', '/unsteady'):
            return dict(st_mode=stat.S_IFREG | 0o666, st_nlink=1, st_size=16, st_ctime=now, st_mtime=now, st_atime=now)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..', 'disk.img', 'stall_ms', 'unsteady']

    def open(self, path, flags):
        return 0

    def truncate(self, path, length, fh=None):
        return 0

    def read(self, path, size, offset, fh):
        if path == '/stall_ms':
            return str(self.stall_ms).encode().ljust(16)[offset:offset + size]
        if path == '/unsteady':
            return ('%d %d' % self.unsteady).encode().ljust(16)[offset:offset + size]
        time.sleep(self.stall_ms / 1000.0)
        with self.mutex:
            data = bytearray(self.data[offset:offset + size])
            start, length = self.unsteady
            lo, hi = max(offset, start), min(offset + len(data), start + length)
            if lo < hi:
                self.reads += 1
                flip = 1 + self.reads % 255
                for i in range(lo, hi):
                    data[i - offset] ^= flip
            return bytes(data)

    def write(self, path, buf, offset, fh):
        if path == '/stall_ms':
            self.stall_ms = int(buf.decode().strip() or 0)
            return len(buf)
        if path == '/unsteady':
            start, length = buf.decode().split()
            self.unsteady = (int(start), int(length))
            return len(buf)
        time.sleep(self.stall_ms / 1000.0)
        with self.mutex:
            end = min(len(self.data), offset + len(buf))
            self.data[offset:end] = buf[:end - offset]
            return end - offset

if __name__ == '__main__':
    FUSE(StallFs(int(sys.argv[2])), sys.argv[1], foreground=True, direct_io=True, nothreads=False)
