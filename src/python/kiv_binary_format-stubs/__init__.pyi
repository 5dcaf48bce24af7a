"""Writes and reads KIV containers: a payload with its algorithm id, flag
byte, metadata (encryption, key-encapsulation, signature and compression
parameters, custom entries) and a SHA-256 checksum.

The module does no cryptography besides the checksum, and the checksum
authenticates nothing: authenticity comes from the scheme inside (an AEAD tag,
a signature), checked by the caller.

Byte strings. Every argument that takes bytes accepts ``bytes``, ``bytearray``
or any sequence of integers from 0 to 255, and copies it; a ``str`` is
refused. Such an argument, named ``iv`` for instance, raises

- ``TypeError``: ``argument 'iv': a str cannot be converted to a byte
  sequence`` for a ``str``;
- ``TypeError``: ``argument 'iv': 'NoneType' object cannot be converted to
  'Sequence'`` for ``None`` (and likewise, with its type's name, for any
  other object that is not a sequence);
- ``TypeError``: ``argument 'iv': 'float' object cannot be interpreted as an
  integer`` for an item that is not an integer (here ``1.0``);
- ``OverflowError``: ``out of range integral type conversion attempted`` for
  an item outside 0 to 255.

Copies. Objects never share state: constructors and setters copy what they
are given, and every attribute read returns a new copy (a ``bytes``, a new
``dict``, a new parameter object). To change a part of a container's
metadata, read it, change the copy and set it back.

Values. Instances of a class compare equal when they hold the same value
(every field, ``params`` maps and custom entries included); comparing with
another class is ``NotImplemented``, so ``==`` is ``False``. ``Algorithm``,
``FormatFlags`` and ``KivBinaryFormat`` never change and are hashable; the
parameter classes and ``KivMetadata`` can be assigned to and are not. Every
class pickles and copies (``pickle``, ``copy.copy``, ``copy.deepcopy``) with
all its fields, so values cross process pools and Dask or Ray workers.

Arguments of the wrong class raise ``TypeError`` naming the argument, e.g.
``argument 'metadata': 'str' object cannot be converted to 'KivMetadata'``.
Attributes without a setter raise ``AttributeError`` when set, e.g.
``attribute 'data' of 'builtins.KivBinaryFormat' objects is not writable``,
and no attribute can be deleted (``AttributeError``: ``can't delete
attribute``).
"""

import io
import os
from types import TracebackType

from _typeshed import ReadableBuffer, WriteableBuffer
from typing import (IO, Any, ClassVar, Dict, List, Literal, Optional, Sequence, SupportsIndex, Tuple, Type, Union,
                    final, overload)

__all__ = [
    "Algorithm",
    "EncParameters",
    "KemParameters",
    "SigParameters",
    "CompressionParameters",
    "KivMetadata",
    "FormatFlags",
    "KivBinaryFormat",
    "__version__",
    "KIV_BINARY_VERSION",
]
__version__: str
"""The library's version, the same text as the C face's
``kiv_get_version()`` and ``kiv --version``."""
KIV_BINARY_VERSION: int
"""The container format version this module writes and reads, 1."""

# Byte strings are accepted from bytes, bytearray or any sequence of integers
# from 0 to 255 (a str is refused).
_ByteSequence = Union[bytes, bytearray, Sequence[SupportsIndex]]

@final
class Algorithm:
    """One algorithm of the closed registry, the id a container's header names.

    ``str()`` gives its display name, ``repr()`` ``Algorithm('ML-KEM-768')``.
    """

    def __new__(cls, name: str) -> "Algorithm":
        """The algorithm called ``name``.

        Any of the registry's names is accepted, in any case and with or
        without separators: ``"ml-kem-768"``, ``"ML-KEM-768"``, ``"mlkem768"``.

        Raises:
            ValueError: ``Unknown algorithm: nope`` for ``"nope"``, a name the
                registry does not hold.
            TypeError: ``argument 'name': 'int' object cannot be converted to
                'str'`` for ``1`` (any argument that is not a ``str``).
        """
    @classmethod
    def from_id(cls, id: int) -> "Algorithm":
        """The algorithm whose 16-bit id is ``id``, e.g. ``0x0701`` for
        ML-KEM-768.

        Raises:
            ValueError: ``Unknown algorithm: Invalid algorithm ID: 0x52`` for
                ``0x52``, an id the registry does not hold (the text a
                container reader gives for such an id; ``-0x1`` for ``-1``).
            TypeError: ``argument 'id': 'str' object cannot be converted to
                'int'`` for ``"0x701"`` (any argument that is not an ``int``).
        """
    @classmethod
    def all(cls) -> List["Algorithm"]:
        """A new list of the registry's 47 algorithms, in id order."""
    @property
    def id(self) -> int:
        """The 16-bit id written in the header, e.g. ``0x0701`` (1793) for
        ML-KEM-768. Read-only."""
    @property
    def name(self) -> str:
        """The display name, e.g. ``"ML-KEM-768"``. Read-only."""
    def __eq__(self, other: object, /) -> bool:
        """Whether ``other`` is an ``Algorithm`` with the same id."""
    def __hash__(self) -> int:
        """The id: equal algorithms hash alike."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: the algorithm travels as its id."""

@final
class EncParameters:
    """The symmetric encryption's parameters, required in every container: the
    IV (nonce) and the authentication tag, with named extras in ``params``.
    """

    def __new__(cls, iv: _ByteSequence, tag: _ByteSequence) -> "EncParameters":
        """Parameters with copies of ``iv`` and ``tag`` and no extras.

        ``iv`` may be empty here, but a container whose IV is empty does not
        validate. ``tag`` may be empty.

        Raises:
            TypeError: ``argument 'iv': a str cannot be converted to a byte
                sequence`` for ``"s"``, and the module's other byte string
                errors, for either argument.
            OverflowError: ``out of range integral type conversion
                attempted`` for ``[256]``.
        """
    def to_dict(self) -> Dict[str, bytes]:
        """A new dict ``{"iv": ..., "tag": ...}`` of copies (``params`` is not
        included)."""
    @property
    def iv(self) -> bytes:
        """The IV; a copy. Settable from any byte string, copied, with the
        module's byte string errors (``TypeError``: ``argument 'iv': a str
        cannot be converted to a byte sequence`` for ``"s"``)."""
    @iv.setter
    def iv(self, value: _ByteSequence) -> None: ...
    @property
    def tag(self) -> bytes:
        """The authentication tag (may be empty); a copy. Settable from any
        byte string, copied, with the module's byte string errors."""
    @tag.setter
    def tag(self, value: _ByteSequence) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]:
        """Named extras of this parameter set, a new dict of copies; empty
        for objects made here, filled for those read from a container that
        has them. Read-only (``AttributeError``: ``attribute 'params' of
        'builtins.EncParameters' objects is not writable``); changing the dict changes
        nothing else."""
    def __eq__(self, other: object, /) -> bool:
        """Equal when ``other`` is of this class with equal fields,
        ``params`` included."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    """Objects of this class can be assigned to, so they are not hashable
    (``hash()`` of one raises ``TypeError``)."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: every field, ``params``
        included, travels in a metadata text."""

@final
class KemParameters:
    """A key-encapsulation mechanism's parameters (optional in a container):
    the recipient's public key and the KEM ciphertext the recipient
    decapsulates, with named extras in ``params``.
    """

    def __new__(cls, public_key: _ByteSequence, ciphertext: _ByteSequence) -> "KemParameters":
        """Parameters with copies of ``public_key`` and ``ciphertext`` (either
        may be empty) and no extras.

        Raises:
            TypeError: ``argument 'public_key': a str cannot be converted to a
                byte sequence`` for ``"s"``, and the module's other byte
                string errors, for either argument.
            OverflowError: ``out of range integral type conversion
                attempted`` for an item outside 0 to 255.
        """
    @property
    def public_key(self) -> bytes:
        """The public key; a copy. Settable from any byte string, copied,
        with the module's byte string errors."""
    @public_key.setter
    def public_key(self, value: _ByteSequence) -> None: ...
    @property
    def ciphertext(self) -> bytes:
        """The KEM ciphertext; a copy. Settable from any byte string, copied,
        with the module's byte string errors."""
    @ciphertext.setter
    def ciphertext(self, value: _ByteSequence) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]:
        """Named extras of this parameter set, a new dict of copies; empty
        for objects made here, filled for those read from a container that
        has them. Read-only (``AttributeError``: ``attribute 'params' of
        'builtins.KemParameters' objects is not writable``); changing the dict changes
        nothing else."""
    def __eq__(self, other: object, /) -> bool:
        """Equal when ``other`` is of this class with equal fields,
        ``params`` included."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    """Objects of this class can be assigned to, so they are not hashable
    (``hash()`` of one raises ``TypeError``)."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: every field, ``params``
        included, travels in a metadata text."""

@final
class SigParameters:
    """A signature scheme's parameters (optional in a container, written as
    ``signature_params``): the signer's public key and the signature, with
    named extras in ``params``. The module checks no signature.
    """

    def __new__(cls, public_key: _ByteSequence, signature: _ByteSequence) -> "SigParameters":
        """Parameters with copies of ``public_key`` and ``signature`` (either
        may be empty) and no extras.

        Raises:
            TypeError: ``argument 'signature': a str cannot be converted to a
                byte sequence`` for ``"s"``, and the module's other byte
                string errors, for either argument.
            OverflowError: ``out of range integral type conversion
                attempted`` for an item outside 0 to 255.
        """
    @property
    def public_key(self) -> bytes:
        """The public key; a copy. Settable from any byte string, copied,
        with the module's byte string errors."""
    @public_key.setter
    def public_key(self, value: _ByteSequence) -> None: ...
    @property
    def signature(self) -> bytes:
        """The signature; a copy. Settable from any byte string, copied, with
        the module's byte string errors."""
    @signature.setter
    def signature(self, value: _ByteSequence) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]:
        """Named extras of this parameter set, a new dict of copies; empty
        for objects made here, filled for those read from a container that
        has them. Read-only (``AttributeError``: ``attribute 'params' of
        'builtins.SigParameters' objects is not writable``); changing the dict changes
        nothing else."""
    def __eq__(self, other: object, /) -> bool:
        """Equal when ``other`` is of this class with equal fields,
        ``params`` included."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    """Objects of this class can be assigned to, so they are not hashable
    (``hash()`` of one raises ``TypeError``)."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: every field, ``params``
        included, travels in a metadata text."""

@final
class CompressionParameters:
    """How the payload was compressed (optional in a container): the
    compression algorithm's name, its level and the payload's size before
    compression, with named extras in ``params``. The module compresses
    nothing.
    """

    def __new__(cls, algorithm: str, level: SupportsIndex, original_size: SupportsIndex) -> "CompressionParameters":
        """Parameters with these values and no extras.

        Args:
            algorithm: any text, e.g. ``"zstd"``.
            level: an integer from 0 to 255.
            original_size: an integer from 0 to 2**64 - 1.

        Raises:
            TypeError: ``argument 'algorithm': 'bytes' object cannot be
                converted to 'str'`` for ``b"z"``; ``argument 'level':
                'float' object cannot be interpreted as an integer`` for
                ``1.5`` (likewise for ``original_size``).
            OverflowError: ``out of range integral type conversion
                attempted`` for a level of 256 or -1; ``int too big to
                convert`` for an original size of 2**64; ``can't convert
                negative int to unsigned`` for an original size of -1.
        """
    @property
    def algorithm(self) -> str:
        """The compression algorithm's name. Settable from a ``str``
        (``TypeError``: ``argument 'algorithm': 'int' object cannot be
        converted to 'str'`` for ``1``)."""
    @algorithm.setter
    def algorithm(self, value: str) -> None: ...
    @property
    def level(self) -> int:
        """The compression level, 0 to 255. Settable, with the constructor's
        errors (``OverflowError``: ``out of range integral type conversion
        attempted`` for 300)."""
    @level.setter
    def level(self, value: SupportsIndex) -> None: ...
    @property
    def original_size(self) -> int:
        """The payload's size before compression, 0 to 2**64 - 1. Settable,
        with the constructor's errors."""
    @original_size.setter
    def original_size(self, value: SupportsIndex) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]:
        """Named extras of this parameter set, a new dict of copies; empty
        for objects made here, filled for those read from a container that
        has them. Read-only (``AttributeError``: ``attribute 'params' of
        'builtins.CompressionParameters' objects is not writable``); changing the dict changes
        nothing else."""
    def __eq__(self, other: object, /) -> bool:
        """Equal when ``other`` is of this class with equal fields,
        ``params`` included."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    """Objects of this class can be assigned to, so they are not hashable
    (``hash()`` of one raises ``TypeError``)."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: every field, ``params``
        included, travels in a metadata text."""

@final
class KivMetadata:
    """A container's metadata: the encryption parameters (required), the
    optional key-encapsulation, signature and compression parameters, and
    custom entries (named byte strings). A container writes it as canonical
    JSON, byte strings in base64.
    """

    def __new__(
        cls,
        enc_params: EncParameters,
        kem_params: Optional[KemParameters],
        sig_params: Optional[SigParameters],
        compression_params: Optional[CompressionParameters],
    ) -> "KivMetadata":
        """Metadata holding copies of the given parameter sets (``None`` for
        a set the container does not have) and no custom entries.

        Raises:
            TypeError: ``argument 'enc_params': 'NoneType' object cannot be
                converted to 'EncParameters'`` for ``None``; ``argument
                'kem_params': 'str' object cannot be converted to
                'KemParameters'`` for ``"x"``; ``argument 'sig_params':
                'KemParameters' object cannot be converted to
                'SigParameters'`` for a ``KemParameters`` given as
                ``sig_params`` (each argument must be of its own class, or
                ``None`` where that is allowed).
        """
    def add_custom(self, _key: str, _value: _ByteSequence) -> None:
        """Adds the custom entry ``_key`` with a copy of ``_value``,
        replacing any entry of that name.

        Raises:
            TypeError: ``argument '_key': 'int' object cannot be converted to
                'str'`` for ``1``; ``argument '_value': a str cannot be
                converted to a byte sequence`` for ``"s"``, and the module's
                other byte string errors for ``_value``.
        """
    def to_json(self) -> str:
        """The canonical JSON text of this metadata: exactly the text a
        container holding it carries (what ``to_bytes`` writes and the C
        face's ``kiv_format_get_metadata_json`` returns): compact, members
        sorted by name, byte strings in base64."""
    @classmethod
    def from_json(cls, text: Union[str, bytes, bytearray, memoryview], strict: bool = False) -> "KivMetadata":
        """Metadata read from a JSON text (a ``str``, or the UTF-8 bytes of
        one in any bytes-like object) by the reader ``from_bytes`` uses: any
        valid layout is accepted and held canonically; ``params`` maps and
        custom entries are kept (this is how ``params`` are set); unknown
        members are ignored and the last of a duplicated member wins.

        With ``strict`` true, the text is first checked as ``kiv pack
        --metadata`` checks it, for metadata about to be written: a member
        the format does not name, a member given twice anywhere, or a
        parameter record, ``params`` or ``custom`` that is not an object is
        refused, since a misspelt member would make a valid container that
        lacks what it was meant to carry.

        Raises:
            ValueError: the reader's text for the first fault, exactly what
                ``from_bytes`` says of the same metadata inside a container:
                ``Metadata validation error: Missing encryption_params`` for
                ``"{}"``; ``Metadata validation error: Invalid metadata JSON:
                eof while parsing a value at line 1 column 1`` for ``""``.
                With ``strict``, the first such member before that, in
                ``kiv pack``'s words: ``unknown member 'kem_param'``,
                ``member 'encryption_params.iv' given twice``, ``member
                'kem_params' is not an object``.
            TypeError: ``argument 'text': 'int' object cannot be converted to
                'str or bytes-like object'`` for ``1``.
        """
    @property
    def enc_params(self) -> EncParameters:
        """A copy of the encryption parameters. Setting stores a copy
        (``TypeError``: ``argument 'enc_params': 'NoneType' object cannot be
        converted to 'EncParameters'`` for ``None``)."""
    @enc_params.setter
    def enc_params(self, value: EncParameters) -> None: ...
    @property
    def kem_params(self) -> Optional[KemParameters]:
        """A copy of the key-encapsulation parameters, or ``None``. Setting
        stores a copy, or removes them with ``None`` (``TypeError``:
        ``argument 'kem_params': 'str' object cannot be converted to
        'KemParameters'`` for ``"x"``)."""
    @kem_params.setter
    def kem_params(self, value: Optional[KemParameters]) -> None: ...
    @property
    def sig_params(self) -> Optional[SigParameters]:
        """A copy of the signature parameters, or ``None``. Setting stores a
        copy, or removes them with ``None``; another class raises
        ``TypeError`` naming ``sig_params``."""
    @sig_params.setter
    def sig_params(self, value: Optional[SigParameters]) -> None: ...
    @property
    def compression_params(self) -> Optional[CompressionParameters]:
        """A copy of the compression parameters, or ``None``. Setting stores
        a copy, or removes them with ``None``; another class raises
        ``TypeError`` naming ``compression_params``."""
    @compression_params.setter
    def compression_params(self, value: Optional[CompressionParameters]) -> None: ...
    @property
    def custom(self) -> Dict[str, bytes]:
        """The custom entries, a new dict of copies; changing it changes
        nothing else (add entries with ``add_custom``). Read-only
        (``AttributeError``: ``attribute 'custom' of 'builtins.KivMetadata'
        objects is not writable``)."""
    def __eq__(self, other: object, /) -> bool:
        """Equal when ``other`` is a ``KivMetadata`` with equal parameter
        sets (``params`` included) and custom entries."""
    __hash__: ClassVar[None]  # type: ignore[assignment]
    """Objects of this class can be assigned to, so they are not hashable
    (``hash()`` of one raises ``TypeError``)."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: the metadata travels as
        ``to_json()``."""

@final
class FormatFlags:
    """A container's flag byte: four named bits (compression 0x01, streaming
    0x02, additional authentication 0x04, experimental 0x08) that describe
    the payload; the module acts on none of them. The four other bits of a
    container read from bytes are kept and written back unchanged. A
    ``FormatFlags`` never changes: each ``with_*`` method returns a new one.
    """

    def __new__(cls) -> "FormatFlags":
        """No flags set. Takes no arguments (``TypeError``:
        ``FormatFlags.__new__() takes 0 positional arguments but 1 was
        given`` for one)."""
    def with_compression(self) -> "FormatFlags":
        """A new ``FormatFlags``: these flags and compression (0x01)."""
    def with_streaming(self) -> "FormatFlags":
        """A new ``FormatFlags``: these flags and streaming (0x02)."""
    def with_additional_auth(self) -> "FormatFlags":
        """A new ``FormatFlags``: these flags and additional authentication
        (0x04)."""
    def with_experimental(self) -> "FormatFlags":
        """A new ``FormatFlags``: these flags and experimental (0x08)."""
    @classmethod
    def from_byte(cls, value: int) -> "FormatFlags":
        """Flags holding exactly the byte ``value``, unnamed bits included
        (``int()`` of the result is ``value``).

        Raises:
            ValueError: ``flag byte must be in range(0, 256)`` for ``256`` or
                ``-1``.
            TypeError: ``argument 'value': 'str' object cannot be converted to
                'int'`` for ``"1"`` (any argument that is not an ``int``).
        """
    @property
    def has_compression(self) -> bool:
        """Whether bit 0x01 is set. Read-only."""
    @property
    def has_streaming(self) -> bool:
        """Whether bit 0x02 is set. Read-only."""
    @property
    def has_additional_auth(self) -> bool:
        """Whether bit 0x04 is set. Read-only."""
    @property
    def has_experimental(self) -> bool:
        """Whether bit 0x08 is set. Read-only."""
    def __index__(self) -> int:
        """The flag byte, unnamed bits included: ``int(flags)``."""
    def __eq__(self, other: object, /) -> bool:
        """Whether ``other`` is a ``FormatFlags`` with the same byte."""
    def __hash__(self) -> int:
        """The byte: equal flags hash alike."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: the flags travel as their byte."""

@final
class KivBinaryFormat:
    """One container: an algorithm, a flag byte, metadata and a payload.
    ``repr()`` gives e.g. ``KivBinaryFormat(algorithm='ML-KEM-768',
    data_len=5)``.

    Containers of 64 KiB and more are hashed and copied without the
    interpreter lock (``from_bytes``, ``to_bytes``, the ``data`` read, and
    building one from a payload), so threads read and write them in parallel.
    """

    def __new__(cls, algorithm: Algorithm, metadata: KivMetadata, data: _ByteSequence) -> "KivBinaryFormat":
        """A container with no flags set, a copy of ``metadata`` and a copy of
        the payload ``data``. Nothing is validated here: a container whose IV
        is empty is built, and refused by ``validate`` and ``to_bytes``.

        Raises:
            TypeError: ``argument 'algorithm': 'str' object cannot be
                converted to 'Algorithm'`` for ``"x"``; ``argument 'metadata':
                'str' object cannot be converted to 'KivMetadata'`` for
                ``"m"``; ``argument 'data': a str cannot be converted to a
                byte sequence`` for ``"s"``, and the module's other byte
                string errors for ``data``.
        """
    @staticmethod
    def with_flags(
        algorithm: Algorithm, flags: FormatFlags, metadata: KivMetadata, data: _ByteSequence
    ) -> "KivBinaryFormat":
        """As the constructor, with the flag byte of ``flags``.

        ``KivBinaryFormat.with_flags(c.algorithm, c.flags, c.metadata,
        c.data)`` rebuilds any container ``c`` this module wrote, byte for
        byte, unnamed flag bits included.

        Raises:
            TypeError: ``argument 'flags': 'str' object cannot be converted
                to 'FormatFlags'`` for ``"f"``, and the constructor's errors.
        """
    def to_bytes(self) -> bytes:
        """The container's bytes: 52 + M + D bytes, the metadata written as
        canonical JSON (M bytes) and the payload (D bytes), then SHA-256 of
        all before it. A new ``bytes`` each call.

        Raises:
            RuntimeError: ``Metadata validation error: Encryption IV cannot
                be empty`` for a container whose IV is empty.
        """
    @staticmethod
    def from_bytes(data: bytes) -> "KivBinaryFormat":
        """The container whose bytes are ``data``, read and checked whole:
        size, header, metadata, lengths, checksum and IV, in that order, the
        first fault raised. The result holds copies; ``data`` may be changed
        afterwards.

        Args:
            data: exactly one container, as ``bytes`` (no other class).

        Raises:
            RuntimeError: the first fault, with the reader's exact text, e.g.
                ``Checksum validation failed`` or ``Binary format error:
                Buffer too small: 0 bytes, minimum 52`` for ``b""``; every
                text is listed with the golden vectors on the container page.
            TypeError: ``argument 'data': 'bytearray' object cannot be
                converted to 'bytes'`` for a ``bytearray`` (and likewise for
                any object that is not ``bytes``).
        """
    def validate(self) -> None:
        """Checks that the container can be written: returns ``None`` when it
        can.

        Raises:
            ValueError: ``Metadata validation error: Encryption IV cannot be
                empty`` for a container whose IV is empty.
        """
    @property
    def algorithm(self) -> Algorithm:
        """The container's algorithm (a new ``Algorithm``). Read-only."""
    @property
    def data(self) -> bytes:
        """The payload; a copy. Read-only (``AttributeError``: ``attribute
        'data' of 'builtins.KivBinaryFormat' objects is not writable``)."""
    @property
    def flags(self) -> FormatFlags:
        """The container's flag byte, unnamed bits included (a new
        ``FormatFlags``). Read-only."""
    @property
    def metadata(self) -> KivMetadata:
        """A copy of the container's metadata; changing it changes nothing
        else. Read-only."""
    def total_size(self) -> int:
        """The length ``to_bytes`` would return, computed without writing;
        0 for a container ``to_bytes`` would refuse."""
    def __eq__(self, other: object, /) -> bool:
        """Whether ``other`` is a ``KivBinaryFormat`` with the same
        algorithm, flag byte, metadata and payload (whichever text either was
        read from: a container read from another writer's layout equals the
        one this module writes of it)."""
    def __hash__(self) -> int:
        """Equal containers hash alike. Taken from the checksum of the
        container this module would write: a built container already has
        it; one read from bytes hashes its bytes again."""
    def __reduce__(self) -> Tuple[Any, ...]:
        """For ``pickle`` and ``copy``: the algorithm id, flag byte,
        metadata text and payload, rebuilt as ``with_flags`` would."""
    @property
    def canonical(self) -> bool:
        """Whether the container's metadata text is the canonical text of its
        metadata, the one ``to_bytes`` writes: always ``True`` for a built
        container; for one read by ``from_bytes``, whether the text read was
        exactly that, byte for byte (white space, member order, escapes,
        duplicated or unknown members and numbers such as ``3.0`` make it
        ``False``). Only a canonical container has ``enc_structure`` and
        ``sig_structure``. Read-only."""
    def enc_structure(self, external_aad: _Buffer = b"") -> bytes:
        """The bytes to give an AEAD as associated data when encrypting the
        payload: ``lp(b"KIV-v1 Encrypt") || lp(protected) ||
        lp(external_aad)``, where ``lp(x)`` is ``x``'s length as 8
        little-endian bytes followed by ``x``, and ``protected`` is the
        container's first 12 + M bytes (magic, version, algorithm id, the
        whole flag byte, M, metadata text) written with
        ``encryption_params.tag`` and ``signature_params.signature`` empty.
        Neither the tag nor the payload is in it, so a sender takes it from a
        container built with an empty tag, encrypts, and builds the container
        again with the tag. ``external_aad`` is context the container does
        not carry (an object name, a recipient), empty by default; any
        bytes-like object.

        Raises:
            ValueError: ``Metadata validation error: Metadata is not in
                canonical form`` for a container read from a metadata text
                that is not canonical (see ``canonical``); ``Metadata
                validation error: Encryption IV cannot be empty`` for a
                container whose IV is empty.
            TypeError: ``argument 'external_aad': 'str' object cannot be
                converted to 'bytes-like object'`` for ``"x"``, and likewise
                for any object that is not bytes-like.
        """
    def sig_structure(self, external_aad: _Buffer = b"") -> bytes:
        """The bytes a signature over the container covers:
        ``lp(b"KIV-v1 Signature") || lp(protected) || lp(external_aad) ||
        D || data``, with ``protected`` as for ``enc_structure`` but only
        ``signature_params.signature`` empty (the tag is kept, so a signature
        over an encrypted container covers its tag) and ``D`` the data length
        as 8 little-endian bytes. A signer takes it from a container built
        with an empty signature, signs, and builds the container again with
        the signature.

        Raises:
            ValueError: as ``enc_structure``.
            TypeError: as ``enc_structure``.
        """

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# A writable buffer for readinto(); any bytes-like object for write(): what
# io.RawIOBase's own methods take.
_WritableBuffer = WriteableBuffer
_Buffer = ReadableBuffer

@overload
def open(
    file: Union[_Path, IO[bytes]],
    mode: Literal["rb"] = "rb",
    *,
    size: Optional[int] = None,
    max_metadata_length: Optional[int] = None,
) -> "ContainerReader":
    """Opens the container in ``file`` for reading its payload: a path, which
    the reader opens and closes itself, or a binary file object, which it
    reads from its current position and never closes.

    The verdict is always exactly ``from_bytes``'s on the same bytes. The
    container's size is the file's own for a path, that of a seekable file
    object from its position on (``os.fstat`` or ``seek``/``tell``), or
    ``size`` (an HTTP Content-Length, an object store object's size), which
    is taken when given. A stream whose size cannot be found (a pipe, a
    socket) is read by the container's own lengths, and read to its end to
    check that nothing follows the container.

    A metadata text longer than ``max_metadata_length`` bytes (default 16
    MiB, 16777216) is refused before any memory is taken for it, so a
    damaged or hostile header cannot make the reader allocate what it
    declares. ``from_bytes``, given bytes already in memory, has no limit.

    Opening reads the header, the metadata and the data length, and nothing
    of the payload; their faults are raised here. See ``ContainerReader`` for
    reading and verifying the payload.

    Raises:
        RuntimeError: a fault of the container's head, with the text
            ``from_bytes`` gives for the same bytes, e.g. ``Binary format
            error: Buffer too small: 10 bytes, minimum 52`` for a 10-byte file
            (``Binary format error: Buffer too small: 0 bytes, minimum 52``
            for an empty pipe); ``Binary format error: Metadata length 56
            exceeds the limit of 55 bytes`` for a text of 56 bytes with
            ``max_metadata_length=55``.
        ValueError: ``mode must be 'rb', 'wb' or 'xb'`` for any other mode.
        TypeError: ``kiv_binary_format.open() got an unexpected keyword
            argument 'algorithm' for mode 'rb'`` for a keyword of mode
            ``'wb'``.
        OSError: the system's error for a path that cannot be opened (e.g.
            ``FileNotFoundError``), or ``file changed size while being read``
            for a file that ends before its size.
    """
@overload
def open(
    file: Union[_Path, IO[bytes]],
    mode: Literal["wb", "xb"],
    *,
    algorithm: Union[Algorithm, str],
    metadata: KivMetadata,
    flags: Union[FormatFlags, int, None] = None,
    data_length: Optional[int] = None,
    durable: Optional[bool] = True,
) -> "ContainerWriter":
    """Opens a container to be written to ``file``: a path, or a binary file
    object, which it writes at its current position and never closes.

    ``algorithm`` (an ``Algorithm`` or any name ``Algorithm()`` takes),
    ``metadata`` and ``flags`` (a ``FormatFlags`` or the flag byte, default
    0) are those of the container; ``data_length`` is the payload's length,
    required for a file object and optional for a path. Opening refuses what
    ``to_bytes`` would refuse for the same container, with its exception and
    text, and writes the head at once (for a path with no ``data_length``,
    at the end). See ``ContainerWriter`` for writing the payload.

    A path is written as the ``kiv`` program writes, by what is there:

    - a regular file, or nothing: a temporary file beside it (a new random
      name, never through a symbolic link) is given the existing file's mode
      (and owner and group where the process may), synced, and renamed over
      the path only once the whole container is written, then the directory
      is synced; a new file gets 0666 less the umask. On any failure, or an
      exception in a ``with`` block, the temporary file is removed and a file
      already at the path is left untouched.
    - a symbolic link: the file it finally points to is replaced, in its own
      directory; the link stays a link.
    - a FIFO, a character device or a socket (``/dev/null``, a named pipe):
      written in place, with no temporary file; what was written stays
      written whatever follows.
    - a directory: ``IsADirectoryError``.

    ``durable=False`` leaves out the two syncs: a writer of a small container
    is then many times faster, and the file is the same for every reader
    while the system runs, but a power loss may leave the old file, the new
    one or a partial one. Mode ``"xb"`` refuses a path where anything exists,
    even a dangling link (``FileExistsError``), at opening and again,
    atomically, when the file is put in place; for a file object it is
    ``"wb"``. A file object holds whatever was written when a failure
    happens.

    Raises:
        RuntimeError: what ``to_bytes`` raises for the same container, e.g.
            ``Metadata validation error: Encryption IV cannot be empty``.
        ValueError: ``data_length is required for a file object``;
            ``Unknown algorithm: nope`` for the name ``"nope"``; ``flag byte
            must be in range(0, 256)`` for a flag byte of ``256``.
        TypeError: ``kiv_binary_format.open() with mode 'wb' requires the
            keyword argument 'metadata'`` when it is missing; ``argument
            'metadata': 'str' object cannot be converted to 'KivMetadata'``
            for ``"m"``.
        OSError: the system's error for a temporary file that cannot be
            made beside the path; ``FileExistsError`` for mode ``"xb"`` and
            a path that exists.
    """
@overload
def open(
    file: Union[_Path, IO[bytes]],
    mode: str = "rb",
    *,
    size: Optional[int] = None,
    algorithm: Union[Algorithm, str, None] = None,
    metadata: Optional[KivMetadata] = None,
    flags: Union[FormatFlags, int, None] = None,
    data_length: Optional[int] = None,
    max_metadata_length: Optional[int] = None,
    durable: Optional[bool] = True,
) -> Union["ContainerReader", "ContainerWriter"]:
    """A mode known only when the program runs: the reader or the writer
    that the mode calls for, with the errors above."""

@final
class ContainerReader(io.RawIOBase):
    """The payload of a container, as a raw binary stream (an
    ``io.RawIOBase``, as ``io.FileIO`` is) read in bounded memory (the
    metadata and one buffer) from a file of any size: ``io.BufferedReader``,
    ``io.TextIOWrapper``, ``shutil.copyfileobj``, ``hashlib.file_digest`` and
    ``tarfile.open(fileobj=..., mode="r|")`` take it, and ``readline``,
    ``readlines`` and iteration come from ``io``. Made by ``open(file,
    "rb")``; ``repr()`` gives e.g. ``ContainerReader(algorithm='ML-KEM-768',
    data_length=5)``. A reader dropped without being closed warns with a
    ``ResourceWarning``.

    Payload bytes are unverified until the end: the read that reaches the
    end of the payload reads the checksum and checks the container, as a gzip
    or zip reader checks its CRC, and raises then, with ``from_bytes``'s
    text, for any fault ``from_bytes`` would report. A caller that reads to
    the end, or calls ``verify()``, sees every such fault; one that stops
    earlier has bytes nobody has checked. Once a read has raised, every later
    one raises the same error.

    A file that ends early, grows or shrinks while it is read raises
    ``OSError``: ``file changed size while being read``. Hashing large pieces
    and reading a file the reader opened itself run without the interpreter
    lock. A reader used from two threads at once serves one call at a time:
    the second thread waits for the first, as with ``io.BufferedReader``.
    """

    @property
    def algorithm(self) -> Algorithm:
        """The container's algorithm (a new ``Algorithm``). Read-only."""
    @property
    def flags(self) -> FormatFlags:
        """The container's flag byte (a new ``FormatFlags``). Read-only."""
    @property
    def metadata(self) -> KivMetadata:
        """A copy of the container's metadata (a new ``KivMetadata`` on each
        read). Read-only."""
    @property
    def data_length(self) -> int:
        """The payload's length in bytes. Read-only."""
    @property
    def total_size(self) -> int:
        """The container's length in bytes. Read-only."""
    @property
    def closed(self) -> bool:
        """Whether ``close()`` was called. Read-only."""
    @property
    def name(self) -> Any:
        """The path as given to ``open``, or the file object's own ``name``
        (``AttributeError`` when it has none). Read-only."""
    @property
    def mode(self) -> str:
        """``"rb"``. Read-only."""
    @property
    def metadata_length(self) -> int:
        """The length of the container's metadata text in bytes. Read-only."""
    @property
    def checksum(self) -> Optional[bytes]:
        """The container's checksum, 32 bytes, once the end has been read
        and the container found intact; ``None`` before (and after a
        fault). Read-only."""
    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to ``size`` bytes of the payload, all that is left when
        ``size`` is negative or ``None``; ``b""`` at the end. The read that
        reaches the end of the payload checks the container before it
        returns: on a fault it raises and returns nothing, so ``read()`` of a
        damaged container returns nothing at all.

        Raises:
            RuntimeError: a fault found at the end, with ``from_bytes``'s text,
                e.g. ``Checksum validation failed``.
            OSError: ``file changed size while being read``.
            ValueError: ``I/O operation on closed file.`` after ``close()``.
        """
    def readinto(self, buffer: _WritableBuffer) -> int:
        """Reads payload bytes into ``buffer`` and returns how many: as many
        as fit, or as are left; 0 at the end. The payload goes from the file
        straight into ``buffer``. The call that reaches the end checks the
        container as ``read`` does (``buffer`` then holds unverified bytes
        when it raises).
        """
    def readall(self) -> bytes:
        """All the payload that is left, as ``read()`` with no size."""
    def tell(self) -> int:
        """How many payload bytes have been read (``io.BufferedReader``'s
        ``tell`` counts from it)."""
    def fileno(self) -> int:
        """The descriptor of the file read: the reader's own for a path, the
        file object's ``fileno()`` for a file object (which raises what that
        raises, e.g. ``io.UnsupportedOperation`` for ``io.BytesIO``). It is
        the container's file, positioned past what was read: reading it
        directly bypasses the reader and its checks."""
    def verify(self) -> None:
        """Reads and checks the rest of the container without returning it:
        ``None`` when it is intact; raises as ``read`` does otherwise."""
    def readable(self) -> bool:
        """``True``."""
    def seekable(self) -> bool:
        """``False``: the payload is read once, from start to end."""
    def flush(self) -> None:
        """Nothing: a reader holds nothing to write (``io.BufferedReader``
        calls it when it closes)."""
    def close(self) -> None:
        """Closes a file the reader opened itself; a file object it was given
        is left open. Closing again does nothing."""
    def __enter__(self) -> "ContainerReader":
        """The reader itself."""
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc_value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        """Closes the reader; an exception in the ``with`` block goes on."""
    @property
    def canonical(self) -> bool:
        """Whether the container's metadata text is the canonical text of its
        metadata, as ``KivBinaryFormat.canonical`` says of the same bytes;
        known from ``open`` on. Read-only."""
    def enc_structure(self, external_aad: _Buffer = b"") -> bytes:
        """The container's ``enc_structure``, the same bytes as
        ``KivBinaryFormat.enc_structure`` gives for the same container,
        made from the head read at ``open``: the associated data to decrypt
        the payload with as it is read. The payload is still unverified until
        the end, and so is the decryption.

        Raises:
            ValueError: ``Metadata validation error: Metadata is not in
                canonical form`` for a metadata text that is not canonical.
            TypeError: as ``KivBinaryFormat.enc_structure``.
        """
    def sig_structure_prefix(self, external_aad: _Buffer = b"") -> bytes:
        """The container's ``sig_structure`` up to and including the data
        length: ``KivBinaryFormat.sig_structure`` gives these bytes followed
        by the payload, which a verifier feeds on as it reads it.

        Raises:
            ValueError: as ``enc_structure``.
            TypeError: as ``enc_structure``.
        """

@final
class ContainerWriter(io.RawIOBase):
    """A container whose payload is written to it in pieces, as a raw binary
    stream (an ``io.RawIOBase``: ``shutil.copyfileobj``, ``io.BufferedWriter``
    and ``writelines`` take it), in bounded memory. Made by ``open(file,
    "wb", ...)``; ``repr()`` gives e.g. ``ContainerWriter(algorithm='ML-KEM-768',
    data_length=5)``. The bytes written are exactly those of ``to_bytes()``
    of the same container. A writer used from two threads at once serves one
    call at a time. A writer dropped without being closed warns with a
    ``ResourceWarning`` and is abandoned, as by an exception in a ``with``
    block.

    A path is renamed into place by ``close()`` only once the whole
    container is written; a failure, or an exception in a ``with`` block,
    removes the temporary file and leaves a file already at the path
    untouched. A file object keeps whatever was written when a failure
    happens: check its contents before trusting them.
    """

    @property
    def algorithm(self) -> Algorithm:
        """The container's algorithm (a new ``Algorithm``). Read-only."""
    @property
    def flags(self) -> FormatFlags:
        """The container's flag byte (a new ``FormatFlags``). Read-only."""
    @property
    def metadata(self) -> KivMetadata:
        """A copy of the container's metadata. Read-only."""
    @property
    def data_length(self) -> Optional[int]:
        """The payload length declared at ``open``, or ``None`` for a path
        opened without one. Read-only."""
    @property
    def closed(self) -> bool:
        """Whether the writer is closed (or abandoned). Read-only."""
    @property
    def name(self) -> Any:
        """The path as given to ``open``, or the file object's own ``name``
        (``AttributeError`` when it has none). Read-only."""
    @property
    def mode(self) -> str:
        """``"wb"``, or ``"xb"`` as opened. Read-only."""
    def write(self, data: _Buffer) -> int:
        """Hashes and writes the bytes-like ``data`` as the next payload
        bytes, and returns their number. A buffer that could change while it
        is written (a ``bytearray``) is copied first, so the checksum always
        covers the bytes written.

        Raises:
            ValueError: ``payload longer than data_length``, writing nothing,
                for bytes past the declared length; ``I/O operation on closed
                file.`` after ``close()``.
            BlockingIOError: ``[Errno 11] write could not complete without
                blocking`` when a non-blocking file object's ``write()`` returns
                ``None``; its ``characters_written`` says how many bytes of
                ``data`` went before (those are written and hashed, the rest
                may be written again).
            OSError: the system's error (a full disk: ``No space left on
                device``); a path's temporary file is then removed.
        """
    def close(self) -> None:
        """Writes the checksum and, for a path, renames the file into place.
        Closing again does nothing.

        Raises:
            ValueError: ``payload shorter than data_length`` when fewer bytes
                were written than declared; a path's temporary file is then
                removed.
        """
    def flush(self) -> None:
        """Nothing: each ``write`` passes its bytes on whole."""
    def tell(self) -> int:
        """How many payload bytes have been written."""
    def fileno(self) -> int:
        """The descriptor of the file written: the writer's own for a path,
        the file object's ``fileno()`` for a file object."""
    def writable(self) -> bool:
        """``True``."""
    def readable(self) -> bool:
        """``False``."""
    def seekable(self) -> bool:
        """``False``: the payload is written once, from start to end."""
    def __enter__(self) -> "ContainerWriter":
        """The writer itself."""
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc_value: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        """Closes the writer when the block ended cleanly; abandons it when it
        ended in an exception (the temporary file of a path removed, a file
        object left with what was written), and the exception goes on."""

@overload
def verify_files(
    paths: Sequence[_Path],
    sizes: Optional[Sequence[Optional[int]]] = None,
    *,
    max_metadata_length: int = ...,
    arrow: Literal[False] = False,
) -> Dict[str, List[Any]]:
    """Verifies and describes many local files in one call, which runs
    without the interpreter lock: one call for a batch of an inventory, in
    place of an ``open()``, a ``verify()`` and a row of Python values per file.

    Returns a dict of lists of equal length, one item per path in order and
    one list per column, in this order:

    - ``path`` (``os.fspath`` of the path given), ``size`` (the size the
      file was read against), ``valid``, error and error_kind;
    - ``version``, ``algorithm_id``, ``algorithm`` (its name), ``flags``
      (the flag byte), ``has_compression``, ``has_streaming``,
      ``has_additional_auth``, ``has_experimental``, ``metadata_length``,
      ``data_length``;
    - ``checksum`` (the stored checksum in lower-case hexadecimal, for a
      valid file only);
    - ``iv_length``, ``tag_length``, ``kem_public_key_length``,
      ``kem_ciphertext_length``, ``sig_public_key_length``,
      ``signature_length`` (byte counts), ``compression_algorithm``,
      ``compression_level``, ``compression_original_size``, ``custom_keys``
      (a sorted list of the custom entries' keys) and ``canonical`` (whether
      the metadata text is byte for byte the canonical text of what it
      holds, which the authentication structures require);
    - ``modified``: the file's last modification in nanoseconds since the
      epoch, from the same ``fstat`` as its size; ``None`` where the file
      was not opened as a regular file.

    With ``arrow=True`` the same columns come as an ``ArrowBatch``, in
    Arrow's layout, for ``pyarrow.record_batch()`` to import without a copy.

    The description columns are ``None`` where the file did not reach them:
    its container was refused before its data length (a damaged header or
    metadata), or the file could not be read. A container refused later (its
    checksum) keeps its description; ``kem_*``, ``sig_*`` and
    ``compression_*`` are ``None`` when the metadata has no such record.

    The error column holds what ``kiv verify`` prints after the file's name: the text
    ``from_bytes`` gives for a damaged container, the system's for a file
    that cannot be read (``No such file or directory``, ``Is a directory``,
    ``Permission denied``), ``not a regular file`` for a FIFO or a device,
    which is refused without being read, so no call waits on one, and ``file
    changed size while being read``. The error_kind column holds the fault's kind
    (the name of its kind: InvalidFormat, ChecksumMismatch,
    InvalidMagic, UnsupportedVersion, UnknownAlgorithm or MetadataValidation)
    or ``io`` for a file that could not be read.
    Both are ``None`` for a valid file. A file's failure is its row, never an
    exception.

    ``sizes``, one ``int`` (or ``None``) per path, are the sizes the files
    are held to, a listing's for instance: a file that is shorter, or longer
    once the bytes up to its size verify, changed size. Without them each
    file is read against the size it has when opened. Files are read in
    pieces of at most 1 MiB, so memory stays bounded whatever their size; a
    small file takes one read.

    ``max_metadata_length`` (by default the streaming reader's limit,
    16 MiB) bounds the metadata text a file may declare: a longer one is that
    file's fault, found from its header before any of the text is read
    (of kind InvalidFormat, its text ending "Metadata length 300 exceeds the
    limit of 256 bytes").

    Raises:
        TypeError: ``argument 'paths': expected a sequence, not str`` for one
            path given alone; an item that is not a path.
        ValueError: ``sizes must have one item for each path``; a path with a
            NUL character.
        OverflowError: a negative size.
    """
@overload
def verify_files(
    paths: Sequence[_Path],
    sizes: Optional[Sequence[Optional[int]]] = None,
    *,
    max_metadata_length: int = ...,
    arrow: Literal[True],
) -> "ArrowBatch":
    """The same columns as an ``ArrowBatch``: see ``ArrowBatch``."""
@overload
def verify_files(
    paths: Sequence[_Path],
    sizes: Optional[Sequence[Optional[int]]] = None,
    *,
    max_metadata_length: int = ...,
    arrow: bool,
) -> Union[Dict[str, List[Any]], "ArrowBatch"]: ...

@overload
def verify_buffers(
    buffers: Sequence[_Buffer], *, max_metadata_length: int = ..., arrow: Literal[False] = False
) -> Dict[str, List[Any]]:
    """Verifies and describes containers already in memory (``bytes``,
    ``bytearray`` or ``memoryview``, each one whole container, an object
    fetched from a store for instance) in one call: the dict of
    ``verify_files`` without its ``path`` and ``modified`` columns (or, with
    ``arrow=True``, its ``ArrowBatch``), ``size`` being each
    buffer's length and error_kind never ``io``; ``max_metadata_length`` as
    there. Large ``bytes`` are
    checked without the interpreter lock; a buffer another thread could
    change is checked under it.

    Raises:
        TypeError: ``argument 'buffers': expected a sequence, not bytes`` for
            one buffer given alone; an item that is not bytes-like.
    """
@overload
def verify_buffers(
    buffers: Sequence[_Buffer], *, max_metadata_length: int = ..., arrow: Literal[True]
) -> "ArrowBatch":
    """The same columns as an ``ArrowBatch``: see ``ArrowBatch``."""
@overload
def verify_buffers(
    buffers: Sequence[_Buffer], *, max_metadata_length: int = ..., arrow: bool
) -> Union[Dict[str, List[Any]], "ArrowBatch"]: ...

@final
class ArrowBatch:
    """The columns of ``verify_files(..., arrow=True)`` (and of
    ``verify_buffers``, without ``path`` and ``modified``): the dict form's
    columns, names, order and values, built in Arrow's memory layout while
    the objects are verified, without a Python object per value.

    The column types are the inventory's: ``path``, error, error_kind,
    ``algorithm``, ``checksum`` and ``compression_algorithm`` ``string``; ``size`` and the ``*_length`` columns of keys, values, IV and
    tag ``int64``; ``valid``, the ``has_*`` flags and ``canonical``
    ``bool``; ``version``, ``flags`` and ``compression_level`` ``uint8``;
    ``algorithm_id`` ``uint16``; ``metadata_length`` ``uint32``;
    ``data_length`` and ``compression_original_size`` ``uint64``;
    ``custom_keys`` ``list<string>``; ``modified``
    ``timestamp[ns, tz=UTC]``. A path given as ``bytes`` is its UTF-8 text
    (one that is not UTF-8 raises ``UnicodeDecodeError``, a ``str`` that is
    not encodable ``UnicodeEncodeError``), and a size given above
    ``2**63 - 1`` raises ``OverflowError``.

    It implements the Arrow PyCapsule interface: ``pyarrow.record_batch(b)``
    (or ``pyarrow.table(b)``, or any library that reads the interface)
    imports it without copying. Each import is a fresh export of the same
    columns, which stay alive as long as the object or any import holds
    them; a consumer may free its import on any thread. Only the module
    makes instances.
    """

    @property
    def num_rows(self) -> int:
        """The number of rows: one per path or buffer given."""
    def __arrow_c_array__(self, requested_schema: Optional[object] = None) -> Tuple[object, object]:
        """The ``(schema, array)`` PyCapsules, named ``arrow_schema`` and
        ``arrow_array``, of a new export of the columns as a struct array.
        A ``requested_schema`` is not met: the columns come in their own
        types, which the consumer may cast."""
    def __arrow_c_schema__(self) -> object:
        """A PyCapsule (``arrow_schema``) of a new export of the schema."""
