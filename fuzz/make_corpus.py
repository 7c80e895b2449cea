#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_protocol: real answer frames behind each command (layout in ProtocolFuzz.h)."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent / "corpus"


def answer_frame(data: bytes) -> bytes:
    body = bytearray(b"\x7f\x02")
    cs = 0
    for b in data:
        body += bytes([b, (~b) & 0x7F])
        cs ^= b
    cs ^= 0x03
    return bytes(body) + b"\x03\x03" + bytes([cs | 0x40])


def raw(answer: bytes) -> bytes:
    assert len(answer) < 0x80
    return bytes([len(answer)]) + answer


def wrapped(data: bytes) -> bytes:
    assert len(data) < 0x80
    return bytes([0x80 | len(data)]) + data


ACK, NAK, CAN = b"\x06", b"\x7f\x15", b"\x18"

SEEDS = {
    "id-12345": bytes([0, 0, 0, 0]) + raw(answer_frame(b"12345")),
    "id-ack": bytes([0, 0, 0, 0]) + raw(ACK),
    "side-0121": bytes([1, 0x39, 0, 0]) + raw(answer_frame(b"0121")),
    "side-short": bytes([1, 0, 0, 1]) + raw(answer_frame(b"012")),
    "side-write-ack": bytes([2, 12, 0, 0]) + raw(ACK),
    "side-write-can": bytes([2, 255, 0, 3]) + raw(CAN),
    "counters": bytes([3, 1, 0, 0]) + raw(answer_frame(b"00012345670000000150")),
    "counters-odd": bytes([3, 16, 0, 0]) + raw(answer_frame(b"0001234567000000015")),
    "param-64": bytes([4, 5, 64, 0]) + raw(answer_frame(b"@2")),
    "param-100": bytes([4, 5, 100, 0]) + raw(answer_frame(b"^60000000012345")),
    "params-64": bytes([5, 1, 1, 0, 64]) + raw(answer_frame(b"@2")),
    "params-two-requests": bytes([5, 40, 8, 0]) + bytes([73, 92, 72, 66, 75, 76, 77, 74])
    + wrapped(b"I12345678\\87654321H123456B11111K22222L33333") + raw(answer_frame(b"M44444J9876")),
    "params-singles": bytes([5, 7, 4, 0, 64, 65, 56, 103]) + raw(answer_frame(b"@183"))
    + raw(answer_frame(b"Aabc")) + raw(answer_frame(b"^9xyz")),
    "params-high": bytes([5, 3, 3, 0, 100, 101, 64])
    + raw(answer_frame(b"^60000000012345754321\x129")),
    "params-unknown-code": bytes([5, 2, 2, 0, 64, 55]) + raw(answer_frame(b"@1X5")),
    "params-nak": bytes([5, 2, 2, 0, 64, 55]) + raw(NAK),
    "params-wide": bytes([5, 3, 3, 1, 64, 64, 65]) + bytes([127, 0x80, 5, 0, 1, 2, 3, 100])
    + raw(answer_frame(b"@12")),
    # More answers than ReadParams may ask for: a call that stops making progress runs past its bound.
    "params-progress": bytes([5, 3, 2, 1, 64, 65]) + bytes([127, 0x80, 0, 0, 0, 0, 0, 0])
    + raw(answer_frame(b"A")) * 6,
    "write-params": bytes([6, 4, 3, 0, 65, 66, 67]) + raw(ACK) + raw(NAK),
    "write-fails": bytes([6, 4, 2, 0, 65, 67]) + b"\xff",
    "silence": bytes([3, 1, 0, 0]),
}

if __name__ == "__main__":
    HERE.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (HERE / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {HERE}")
