"""Python module initialization"""

from typing import Dict, Optional, Sequence, SupportsIndex, Union, final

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
KIV_BINARY_VERSION: int

# Byte strings are accepted from bytes, bytearray or any sequence of integers
# from 0 to 255 (a str is refused).
_ByteSequence = Union[bytes, bytearray, Sequence[SupportsIndex]]

@final
class Algorithm:
    """Python wrapper for Algorithm enum"""

    def __new__(cls, name: str) -> "Algorithm": ...
    @property
    def id(self) -> int: ...
    @property
    def name(self) -> str: ...

@final
class EncParameters:
    """Python wrapper for EncParameters"""

    def __new__(cls, iv: _ByteSequence, tag: _ByteSequence) -> "EncParameters": ...
    def to_dict(self) -> Dict[str, bytes]: ...
    @property
    def iv(self) -> bytes: ...
    @iv.setter
    def iv(self, value: _ByteSequence) -> None: ...
    @property
    def tag(self) -> bytes: ...
    @tag.setter
    def tag(self, value: _ByteSequence) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]: ...

@final
class KemParameters:
    """Python wrapper for KemParameters"""

    def __new__(cls, public_key: _ByteSequence, ciphertext: _ByteSequence) -> "KemParameters": ...
    @property
    def public_key(self) -> bytes: ...
    @public_key.setter
    def public_key(self, value: _ByteSequence) -> None: ...
    @property
    def ciphertext(self) -> bytes: ...
    @ciphertext.setter
    def ciphertext(self, value: _ByteSequence) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]: ...

@final
class SigParameters:
    """Python wrapper for SigParameters"""

    def __new__(cls, public_key: _ByteSequence, signature: _ByteSequence) -> "SigParameters": ...
    @property
    def public_key(self) -> bytes: ...
    @public_key.setter
    def public_key(self, value: _ByteSequence) -> None: ...
    @property
    def signature(self) -> bytes: ...
    @signature.setter
    def signature(self, value: _ByteSequence) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]: ...

@final
class CompressionParameters:
    """Python wrapper for CompressionParameters"""

    def __new__(cls, algorithm: str, level: SupportsIndex, original_size: SupportsIndex) -> "CompressionParameters": ...
    @property
    def algorithm(self) -> str: ...
    @algorithm.setter
    def algorithm(self, value: str) -> None: ...
    @property
    def level(self) -> int: ...
    @level.setter
    def level(self, value: SupportsIndex) -> None: ...
    @property
    def original_size(self) -> int: ...
    @original_size.setter
    def original_size(self, value: SupportsIndex) -> None: ...
    @property
    def params(self) -> Dict[str, bytes]: ...

@final
class KivMetadata:
    """Python wrapper for KivMetadata"""

    def __new__(
        cls,
        enc_params: EncParameters,
        kem_params: Optional[KemParameters],
        sig_params: Optional[SigParameters],
        compression_params: Optional[CompressionParameters],
    ) -> "KivMetadata": ...
    def add_custom(self, _key: str, _value: _ByteSequence) -> None: ...
    @property
    def enc_params(self) -> EncParameters: ...
    @enc_params.setter
    def enc_params(self, value: EncParameters) -> None: ...
    @property
    def kem_params(self) -> Optional[KemParameters]: ...
    @kem_params.setter
    def kem_params(self, value: Optional[KemParameters]) -> None: ...
    @property
    def sig_params(self) -> Optional[SigParameters]: ...
    @sig_params.setter
    def sig_params(self, value: Optional[SigParameters]) -> None: ...
    @property
    def compression_params(self) -> Optional[CompressionParameters]: ...
    @compression_params.setter
    def compression_params(self, value: Optional[CompressionParameters]) -> None: ...
    @property
    def custom(self) -> Dict[str, bytes]: ...

@final
class FormatFlags:
    """Python wrapper for FormatFlags"""

    def __new__(cls) -> "FormatFlags": ...
    def with_compression(self) -> "FormatFlags": ...
    def with_streaming(self) -> "FormatFlags": ...
    def with_additional_auth(self) -> "FormatFlags": ...
    def with_experimental(self) -> "FormatFlags": ...
    @property
    def has_compression(self) -> bool: ...
    @property
    def has_streaming(self) -> bool: ...
    @property
    def has_additional_auth(self) -> bool: ...
    @property
    def has_experimental(self) -> bool: ...

@final
class KivBinaryFormat:
    """Python wrapper for KivBinaryFormat"""

    def __new__(cls, algorithm: Algorithm, metadata: KivMetadata, data: _ByteSequence) -> "KivBinaryFormat": ...
    @staticmethod
    def with_flags(
        algorithm: Algorithm, flags: FormatFlags, metadata: KivMetadata, data: _ByteSequence
    ) -> "KivBinaryFormat":
        """Create with specific flags"""
    def to_bytes(self) -> bytes:
        """Serialize to bytes

        Returns:
            Bytes object containing serialized format"""
    @staticmethod
    def from_bytes(data: bytes) -> "KivBinaryFormat":
        """Deserialize from bytes

        Args:
            data: Bytes to deserialize

        Returns:
            KivBinaryFormat instance"""
    def validate(self) -> None:
        """Validate the format structure"""
    @property
    def algorithm(self) -> Algorithm:
        """Get algorithm"""
    @property
    def data(self) -> bytes:
        """Get encrypted data"""
    @property
    def flags(self) -> FormatFlags:
        """Get format flags"""
    @property
    def metadata(self) -> KivMetadata:
        """Get metadata"""
    def total_size(self) -> int:
        """Get total serialized size"""
