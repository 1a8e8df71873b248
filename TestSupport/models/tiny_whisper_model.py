#!/usr/bin/python3
"""Writes a tiny Whisper model in the engine's ggml file format, with random weights.

It exercises the real load, encode and decode paths of the Whisper engine in a few milliseconds; what it
transcribes is gibberish. One encoder and one decoder layer of width 16, the full-size audio and text
windows and an English-only vocabulary whose words are plain ASCII (with the single-space token the
engine needs). Usage: tiny_whisper_model.py OUTPUT [--truncate-after-vocabulary]
"""
import struct
import sys

import numpy as np

GGML_FILE_MAGIC = 0x67676D6C

N_VOCAB = 51864          # English-only: the engine places its special tokens from 50256 on
N_AUDIO_CTX = 1500       # 30 s of audio after the two convolutions
N_TEXT_CTX = 448
N_STATE = 16
N_HEAD = 2
N_LAYER = 1
N_MELS = 80
N_FFT_BINS = 201         # 1 + 400 / 2


def vocabulary():
    words = []
    for i in range(50256):
        if i == 220:
            words.append(" ")
        elif i < 94:
            words.append(chr(ord("!") + i))
        else:
            words.append(" w%d" % i)
    return words


def write_tensor(out, name, data):
    data = np.ascontiguousarray(data, dtype=np.float32)
    encoded = name.encode("utf-8")
    out.write(struct.pack("iii", data.ndim, len(encoded), 0))  # 0: 32-bit float
    for dim in reversed(data.shape):
        out.write(struct.pack("i", dim))
    out.write(encoded)
    data.tofile(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    output = sys.argv[1]
    truncate = "--truncate-after-vocabulary" in sys.argv[2:]
    rng = np.random.default_rng(7)

    def weight(*shape):
        return rng.standard_normal(shape).astype(np.float32) * 0.05

    def ones(n):
        return np.ones(n, dtype=np.float32)

    def zeros(*shape):
        return np.zeros(shape, dtype=np.float32)

    with open(output, "wb") as out:
        out.write(struct.pack("I", GGML_FILE_MAGIC))
        for value in (N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER,
                      N_TEXT_CTX, N_STATE, N_HEAD, N_LAYER, N_MELS, 0):
            out.write(struct.pack("i", value))

        out.write(struct.pack("ii", N_MELS, N_FFT_BINS))
        np.abs(weight(N_MELS, N_FFT_BINS)).tofile(out)

        words = vocabulary()
        out.write(struct.pack("i", len(words)))
        for word in words:
            encoded = word.encode("ascii")
            out.write(struct.pack("I", len(encoded)))
            out.write(encoded)
        if truncate:
            return

        n = N_STATE
        write_tensor(out, "encoder.positional_embedding", weight(N_AUDIO_CTX, n))
        write_tensor(out, "encoder.conv1.weight", weight(n, N_MELS, 3))
        write_tensor(out, "encoder.conv1.bias", zeros(n, 1))
        write_tensor(out, "encoder.conv2.weight", weight(n, n, 3))
        write_tensor(out, "encoder.conv2.bias", zeros(n, 1))
        write_tensor(out, "encoder.ln_post.weight", ones(n))
        write_tensor(out, "encoder.ln_post.bias", zeros(n))

        def block(prefix, cross):
            parts = [("attn", "attn_ln")] + ([("cross_attn", "cross_attn_ln")] if cross else [])
            for attn, ln in parts:
                write_tensor(out, f"{prefix}.{ln}.weight", ones(n))
                write_tensor(out, f"{prefix}.{ln}.bias", zeros(n))
                write_tensor(out, f"{prefix}.{attn}.query.weight", weight(n, n))
                write_tensor(out, f"{prefix}.{attn}.query.bias", zeros(n))
                write_tensor(out, f"{prefix}.{attn}.key.weight", weight(n, n))
                write_tensor(out, f"{prefix}.{attn}.value.weight", weight(n, n))
                write_tensor(out, f"{prefix}.{attn}.value.bias", zeros(n))
                write_tensor(out, f"{prefix}.{attn}.out.weight", weight(n, n))
                write_tensor(out, f"{prefix}.{attn}.out.bias", zeros(n))
            write_tensor(out, f"{prefix}.mlp_ln.weight", ones(n))
            write_tensor(out, f"{prefix}.mlp_ln.bias", zeros(n))
            write_tensor(out, f"{prefix}.mlp.0.weight", weight(4 * n, n))
            write_tensor(out, f"{prefix}.mlp.0.bias", zeros(4 * n))
            write_tensor(out, f"{prefix}.mlp.2.weight", weight(n, 4 * n))
            write_tensor(out, f"{prefix}.mlp.2.bias", zeros(n))

        for i in range(N_LAYER):
            block(f"encoder.blocks.{i}", cross=False)

        write_tensor(out, "decoder.positional_embedding", weight(N_TEXT_CTX, n))
        write_tensor(out, "decoder.token_embedding.weight", weight(N_VOCAB, n))
        write_tensor(out, "decoder.ln.weight", ones(n))
        write_tensor(out, "decoder.ln.bias", zeros(n))
        for i in range(N_LAYER):
            block(f"decoder.blocks.{i}", cross=True)


if __name__ == "__main__":
    main()
