"""The one place the audit opens a container: everything else goes through here."""

from typing import IO, Optional

import kiv_binary_format


def open_container(fileobj: IO[bytes], size: int,
                   max_metadata_length: Optional[int] = None) -> kiv_binary_format.ContainerReader:
    """A streaming reader over `fileobj`, an object of `size` bytes, that
    refuses a metadata text longer than `max_metadata_length` (by default the
    module's limit).

    Reads the header, the metadata and the data length; raises RuntimeError
    with the container's fault (the text `kiv verify` prints) if one is found
    there.
    """
    return kiv_binary_format.open(fileobj, size=size, max_metadata_length=max_metadata_length)
