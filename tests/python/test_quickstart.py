import subprocess
import sys
from pathlib import Path

from container_parts import metadata_of
from kiv_binary_format import KivBinaryFormat

QUICKSTART = Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_writes_a_container_that_reads_back(tmp_path):
    target = tmp_path / "message.kiv"
    result = subprocess.run([sys.executable, str(QUICKSTART), str(target)], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    assert "KivBinaryFormat(algorithm='ML-KEM-768', data_len=29)" in result.stdout
    blob = target.read_bytes()
    assert KivBinaryFormat.from_bytes(blob).data == b"ciphertext produced elsewhere"
    assert set(metadata_of(blob)) == {"compression_params", "custom", "encryption_params", "kem_params"}
