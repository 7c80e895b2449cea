#!/usr/bin/env python3
"""Writes the seed corpora: real answer frames behind each command for fuzz_protocol (layout in
ProtocolFuzz.h), line timelines of one exchange for fuzz_channel (layout in ChannelFuzz.h), and the
one generated seed of fuzz_config (its other seeds are written by hand)."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent / "corpus"
CHANNEL_HERE = pathlib.Path(__file__).resolve().parent / "channel-corpus"
CONFIG_HERE = pathlib.Path(__file__).resolve().parent / "config-corpus"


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

# ---- fuzz_channel: one exchange of "W1?" to address 0

W1_REQUEST = bytes([0x7F, 0x02, 0x57, 0x28, 0x31, 0x4E, 0x3F, 0x40, 0x03, 0x03, 0x5A])
ECHO_SUPPRESSION, LOG_THROWS, STOP = 1, 2, 4
END = b"\xff"


def exchange(flags: int, timeout_ms: int, attempts: list, throw_at: int = 0, stop_ms: int = 0) -> bytes:
    head = bytes([flags, timeout_ms // 4 + 16, throw_at])
    if flags & STOP:
        head += bytes([stop_ms // 4])
    return head + bytes([len(W1_REQUEST)]) + W1_REQUEST + b"".join(attempts)


def attempt(*events: bytes, header: int = 0, failing_read: int = 0) -> bytes:
    h = bytes([header]) + (bytes([failing_read]) if header & 8 else b"")
    return h + b"".join(events) + END


def arrive(data: bytes, after_ms: int = 0) -> bytes:
    assert len(data) < 0x40
    return bytes([len(data), after_ms]) + data


def echo(n: int, after_ms: int = 0) -> bytes:
    return bytes([0x40 | n, after_ms])


def while_sending(data: bytes = b"", echoed: int = 0) -> bytes:
    """Bytes that came in before the request had left the port: its echo, or others."""
    if echoed:
        return bytes([0xC0 | echoed, 0])
    return bytes([0x80 | len(data), 0]) + data


ID_ANSWER = answer_frame(b"12345")

CHANNEL_SEEDS = {
    "ack": exchange(0, 400, [attempt(arrive(ACK, 5))]),
    "frame-split": exchange(0, 400, [attempt(arrive(ID_ANSWER[:4], 3), arrive(ID_ANSWER[4:], 9))]),
    "echo-suppressed": exchange(ECHO_SUPPRESSION, 400, [attempt(echo(11), arrive(ID_ANSWER, 20))]),
    "echo-not-suppressed": exchange(0, 400, [attempt(echo(11), arrive(ID_ANSWER, 20))]),
    "echo-split": exchange(0, 400, [attempt(echo(4), echo(4, 2), echo(3, 2), arrive(ID_ANSWER, 20))]),
    "echo-then-can": exchange(0, 400, [attempt(echo(11), arrive(CAN, 30))]),
    "silence": exchange(0, 100, [attempt()]),
    "garbled-thrice": exchange(0, 60, [attempt(arrive(ID_ANSWER[:5], 10))] * 3),
    "late-rest": exchange(0, 100, [attempt(arrive(ID_ANSWER[:5], 90), arrive(ID_ANSWER[5:], 50)),
                                   attempt(arrive(ID_ANSWER, 30))]),
    "zero-timeout": exchange(0, 0, [attempt(arrive(ACK, 0))]),
    "purge-fails": exchange(0, 400, [attempt(header=1)]),
    "write-fails": exchange(0, 400, [attempt(header=2)]),
    "write-short": exchange(0, 400, [attempt(header=4)]),
    "read-fails": exchange(0, 400, [attempt(arrive(ID_ANSWER[:3], 1), arrive(ID_ANSWER[3:], 5),
                                            header=8, failing_read=2)]),
    "log-throws": exchange(LOG_THROWS, 400, [attempt(arrive(ACK, 1))], throw_at=1),
    "stray-while-sending": exchange(0, 100, [attempt(while_sending(ACK)), attempt(arrive(NAK, 10))]),
    "echo-while-sending": exchange(ECHO_SUPPRESSION, 100, [attempt(while_sending(echoed=11),
                                                                   arrive(ID_ANSWER, 20))]),
    "late-across-attempts": exchange(0, 40, [attempt(arrive(ID_ANSWER[:3], 10), arrive(ID_ANSWER[3:], 60)),
                                             attempt(arrive(ID_ANSWER, 20))]),
    # Bytes the line settles on before the repeat, whose purge then fails.
    "settle-then-purge-fails": exchange(0, 100, [attempt(echo(11), arrive(ID_ANSWER[:5], 20),
                                                         arrive(b"\xff\xff", 130)),
                                                 attempt(header=1)]),
    "stopped-while-waiting": exchange(STOP, 400, [attempt(arrive(ACK, 250))], stop_ms=100),
    "stopped-while-settling": exchange(STOP, 40, [attempt(arrive(ID_ANSWER[:3], 5)),
                                                  attempt(arrive(ACK, 5))], stop_ms=60),
}

# ---- fuzz_config: what the hand-written seeds cannot hold


def many_keys(count: int) -> bytes:
    """One object of count different keys. A reader that looks for each key among those before it
    takes quadratic time: 96 282 of them, just under the 1 MiB a file may hold, took seconds."""
    return b"{" + b",".join(b'"k%d":0' % i for i in range(count)) + b"}"


CONFIG_SEEDS = {
    "many-keys.json": many_keys(96282),
}
assert len(CONFIG_SEEDS["many-keys.json"]) <= 1024 * 1024

if __name__ == "__main__":
    for folder, seeds in ((HERE, SEEDS), (CHANNEL_HERE, CHANNEL_SEEDS), (CONFIG_HERE, CONFIG_SEEDS)):
        folder.mkdir(exist_ok=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
        print(f"{len(seeds)} seeds in {folder}")
