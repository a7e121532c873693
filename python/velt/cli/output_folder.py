"""The folder a run writes its files to: checked before the fit, filled atomically.

A run writes into a new folder, an empty one, or one an earlier velt run wrote
(it holds the manifest ``velt-run.json``); any other non-empty folder is refused,
so that velt never overwrites or deletes files it did not write. Each file is
written under a temporary name in the folder and renamed into place: a reader
sees the whole old file, the whole new one or none, and a symbolic link planted
under a file's name is replaced, never written through. At its start a run
removes the earlier run's files and marks the manifest incomplete; the manifest
lists the files once every one is written.
"""

from __future__ import annotations

import contextlib
import errno
import json
import os
import secrets
import stat
from collections.abc import Iterator
from pathlib import Path
from typing import IO, Any

MANIFEST = "velt-run.json"
TEMPORARY_PREFIX = ".velt-"


class OutputFolder:
    """An output folder checked for a run that writes the files ``names``."""

    def __init__(self, path: Path, names: tuple[str, ...]) -> None:
        self.path = Path(path)
        self.names = names
        self.written: list[str] = []

    @classmethod
    def prepare(cls, path: Path, names: tuple[str, ...]) -> OutputFolder:
        """Creates the folder or checks that a run may write there; raises ``OSError``.

        Called before the fit, so a bad ``--out`` costs no sampling.
        """
        path = Path(path)
        if path.exists() and not path.is_dir():
            raise NotADirectoryError(errno.ENOTDIR, "exists and is not a folder", str(path))
        path.mkdir(parents=True, exist_ok=True)
        folder = cls(path, names)
        foreign = [name for name in os.listdir(path) if not folder._ours(name)]
        if foreign and not folder._written_by_velt():
            raise FileExistsError(
                errno.EEXIST,
                f"holds files that velt did not write (such as {foreign[0]!r}); choose a "
                "new or empty folder",
                str(path),
            )
        # Creating a file is the only sure test that the folder takes new files.
        probe = folder._temporary("probe")
        try:
            os.close(_create(probe))
        finally:
            _remove(probe)
        return folder

    def begin(self) -> None:
        """Marks the run incomplete and removes what an earlier run left."""
        self._write_manifest(complete=False)
        for name in os.listdir(self.path):
            if name in self.names or name.startswith(TEMPORARY_PREFIX):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(self.path / name)

    @contextlib.contextmanager
    def replacing(self, name: str, binary: bool = False) -> Iterator[IO[Any]]:
        """Yields a handle on a temporary file that replaces ``name`` when the block ends.

        An ``OSError`` names the file; on any error the temporary file is removed.
        """
        final = self.path / name
        # Named first, so that an interrupt arriving just after the file is
        # created still finds it to remove.
        temporary = self._temporary(name)
        try:
            descriptor = _create(temporary)
            mode = "wb" if binary else "w"
            encoding = None if binary else "utf-8"
            newline = None if binary else ""
            with os.fdopen(descriptor, mode, encoding=encoding, newline=newline) as handle:
                yield handle
                handle.flush()
                os.fsync(handle.fileno())
            os.replace(temporary, final)
        except OSError as error:
            _remove(temporary)
            raise _naming(error, final) from None
        except BaseException:
            _remove(temporary)
            raise
        self.written.append(name)

    def finish(self) -> None:
        """Lists the files written in the manifest: the run is complete."""
        self._write_manifest(complete=True)

    def _ours(self, name: str) -> bool:
        return name in self.names or name == MANIFEST or name.startswith(TEMPORARY_PREFIX)

    def _written_by_velt(self) -> bool:
        manifest = self.path / MANIFEST
        try:
            # A link could lend the folder a manifest from anywhere: only a file counts.
            if not stat.S_ISREG(manifest.lstat().st_mode):
                return False
            return json.loads(manifest.read_text(encoding="utf-8")).get("written_by") == "velt"
        except (OSError, ValueError, AttributeError):
            return False

    def _write_manifest(self, complete: bool) -> None:
        record = {"written_by": "velt", "complete": complete, "files": self.written}
        with self.replacing(MANIFEST) as handle:
            handle.write(json.dumps(record, indent=2) + "\n")
        self.written.remove(MANIFEST)

    def _temporary(self, name: str) -> Path:
        return self.path / f"{TEMPORARY_PREFIX}{name}.{secrets.token_hex(4)}.tmp"


def _create(path: Path) -> int:
    # O_EXCL refuses a name that exists, a planted link included; the mode
    # leaves the final file's permissions to the umask, as for any new file.
    try:
        return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    except OSError as error:
        raise _naming(error, path.parent) from None


def _naming(error: OSError, path: Path) -> OSError:
    """The same error, naming ``path`` (a failed write names no file of its own)."""
    return type(error)(error.errno, error.strerror or str(error), str(path))


def _remove(path: Path) -> None:
    with contextlib.suppress(OSError):
        os.unlink(path)
