#!/usr/bin/python3
# A file system that folds letter case, as a camera card's FAT or exFAT does, for the tests on a machine that
# mounts none: casefold_fs.py <backing folder> <mount point>. Every name is looked up without regard to case
# and keeps the spelling it was made with; a file has one inode whatever the spelling it is reached by, and
# no flag of rename is known (a caller falls back to link and unlink, as on such cards). Runs in the
# foreground until unmounted.
import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class CaseFold(Operations):
    def __init__(self, root):
        self.root = root

    def _find(self, path):
        """The backing path of path, each element matched without regard to case; None past a missing one."""
        real = self.root
        for part in [p for p in path.split("/") if p]:
            try:
                names = os.listdir(real)
            except OSError:
                return None
            match = next((n for n in names if n.casefold() == part.casefold()), None)
            if match is None:
                return None
            real = os.path.join(real, match)
        return real

    def _existing(self, path):
        real = self._find(path)
        if real is None:
            raise FuseOSError(errno.ENOENT)
        return real

    def _new(self, path):
        """Where path would be made: its folder must exist and no name of any case may stand there."""
        folder, name = os.path.split(path)
        real_folder = self._existing(folder)
        if self._find(path) is not None:
            raise FuseOSError(errno.EEXIST)
        return os.path.join(real_folder, name)

    def getattr(self, path, fh=None):
        st = os.lstat(self._existing(path))
        keys = ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime",
                "st_ctime")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._existing(path))

    def mkdir(self, path, mode):
        os.mkdir(self._new(path), mode)

    def rmdir(self, path):
        os.rmdir(self._existing(path))

    def create(self, path, mode, fi=None):
        return os.open(self._new(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(self._existing(path), flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._existing(path), length)

    def release(self, path, fh):
        os.close(fh)

    def flush(self, path, fh):
        return 0

    def unlink(self, path):
        os.unlink(self._existing(path))

    def link(self, target, source):
        os.link(self._existing(source), self._new(target))

    def rename(self, old, new):
        real_old = self._existing(old)
        real_new = self._find(new)
        if real_new is not None and os.path.samefile(real_old, real_new):
            # One file under two spellings: only the spelling changes.
            real_new = os.path.join(os.path.dirname(real_new), os.path.basename(new))
        elif real_new is None:
            real_new = self._new(new)
        os.rename(real_old, real_new)

    def chmod(self, path, mode):
        os.chmod(self._existing(path), mode)

    def utimens(self, path, times=None):
        os.utime(self._existing(path), times)


if __name__ == "__main__":
    FUSE(CaseFold(os.path.abspath(sys.argv[1])), sys.argv[2], foreground=True, use_ino=True,
         entry_timeout=0, attr_timeout=0, negative_timeout=0)
