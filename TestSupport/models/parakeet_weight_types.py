#!/usr/bin/python3
"""Writes a random-weight Parakeet TDT model in the engine's ggml file format, of a given weight type.

The published conversions come as 8-bit (q8_0) and 16-bit (f16) files; this model lets the two be
compared on the engine's real code. It is far smaller than the real one (4 layers of width 256) but has
the shapes the engine quantises (every matrix row a multiple of 32 values), so the engine runs the same
kernels. It transcribes nothing: the blank token always wins. Usage: parakeet_weight_types.py OUTPUT f32|f16|q8_0
"""
import struct
import sys

import numpy as np

GGML_FILE_MAGIC = 0x67676D6C
GGML_QNT_VERSION = 2
TYPE_CODES = {"f32": 0, "f16": 1, "q8_0": 8}     # tensor types
FILE_TYPES = {"f32": 0, "f16": 1, "q8_0": 7}     # header file types

N_VOCAB = 256
N_AUDIO_CTX = 3200
N_STATE = 256
N_HEAD = 4
N_LAYER = 4
N_MELS = 128
N_FFT = 512
SUBSAMPLING = 8
N_SUB_CHANNELS = 256
N_CONV_KERNEL = 9
N_PRED_DIM = 64
N_PRED_LAYERS = 1
DURATIONS = [0, 1, 2, 3, 4]
N_MAX_TOKENS = 10


def q8_0(data):
    blocks = data.reshape(-1, 32).astype(np.float32)
    amax = np.abs(blocks).max(axis=1)
    d = amax / 127.0
    inverse = np.divide(1.0, d, out=np.zeros_like(d), where=d != 0)
    qs = np.round(blocks * inverse[:, None]).astype(np.int8)
    packed = np.empty(len(blocks), dtype=[("d", "<f2"), ("qs", "i1", 32)])
    packed["d"] = d.astype(np.float16)
    packed["qs"] = qs
    return packed.tobytes()


def write_tensor(out, name, data, kind="f32"):
    data = np.ascontiguousarray(data, dtype=np.float32)
    encoded = name.encode("utf-8")
    out.write(struct.pack("iii", data.ndim, len(encoded), TYPE_CODES[kind]))
    for dim in reversed(data.shape):
        out.write(struct.pack("i", dim))
    out.write(encoded)
    if kind == "f32":
        out.write(data.tobytes())
    elif kind == "f16":
        out.write(data.astype(np.float16).tobytes())
    else:
        out.write(q8_0(data))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in TYPE_CODES:
        sys.exit(__doc__)
    output, wtype = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(7)

    def weights(*shape):
        return (rng.standard_normal(shape) / np.sqrt(shape[-1])).astype(np.float32)

    n_pre = (N_MELS // SUBSAMPLING) * N_SUB_CHANNELS
    n_embed = N_VOCAB + 1
    n_joint = N_VOCAB + len(DURATIONS) + 1
    ftype = FILE_TYPES[wtype] + (GGML_QNT_VERSION * 1000 if wtype == "q8_0" else 0)
    with open(output, "wb") as out:
        out.write(struct.pack("I", GGML_FILE_MAGIC))
        for value in (N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER, N_MELS, ftype, N_FFT, SUBSAMPLING,
                      N_SUB_CHANNELS, N_CONV_KERNEL, N_PRED_DIM, N_PRED_LAYERS, len(DURATIONS), N_MAX_TOKENS):
            out.write(struct.pack("i", value))
        bins = N_FFT // 2 + 1
        out.write(struct.pack("ii", N_MELS, bins))
        out.write((np.abs(rng.standard_normal((N_MELS, bins))) * 0.01).astype(np.float32).tobytes())
        out.write(struct.pack("i", N_FFT))
        out.write(np.hanning(N_FFT).astype(np.float32).tobytes())
        for d in DURATIONS:
            out.write(struct.pack("I", d))
        tokens = ["<unk>", "<s>", "</s>"] + ["\u2581w%d" % i for i in range(N_VOCAB - 3)]
        out.write(struct.pack("i", N_VOCAB))
        for token in tokens:
            encoded = token.encode("utf-8")
            out.write(struct.pack("i", len(encoded)))
            out.write(encoded)

        write_tensor(out, "encoder.pre_encode.out.weight", weights(N_STATE, n_pre), wtype)
        write_tensor(out, "encoder.pre_encode.out.bias", weights(N_STATE))
        for conv in ("0", "2", "5"):
            write_tensor(out, "encoder.pre_encode.conv.%s.weight" % conv, weights(N_SUB_CHANNELS, 1, 3, 3))
            write_tensor(out, "encoder.pre_encode.conv.%s.bias" % conv, weights(1, N_SUB_CHANNELS, 1, 1))
        for conv in ("3", "6"):
            write_tensor(out, "encoder.pre_encode.conv.%s.weight" % conv, weights(N_SUB_CHANNELS, N_SUB_CHANNELS, 1, 1))
            write_tensor(out, "encoder.pre_encode.conv.%s.bias" % conv, weights(1, N_SUB_CHANNELS, 1, 1))
        for i in range(N_LAYER):
            p = "encoder.layers.%d" % i
            for norm in ("norm_feed_forward1", "norm_conv", "norm_self_att", "norm_feed_forward2", "norm_out"):
                write_tensor(out, p + "." + norm + ".weight", np.ones(N_STATE))
                write_tensor(out, p + "." + norm + ".bias", np.zeros(N_STATE))
            for ff in ("feed_forward1", "feed_forward2"):
                write_tensor(out, p + "." + ff + ".linear1.weight", weights(4 * N_STATE, N_STATE), wtype)
                write_tensor(out, p + "." + ff + ".linear2.weight", weights(N_STATE, 4 * N_STATE), wtype)
            write_tensor(out, p + ".conv.pointwise_conv1.weight", weights(2 * N_STATE, N_STATE), wtype)
            write_tensor(out, p + ".conv.depthwise_conv.weight", weights(N_STATE, N_CONV_KERNEL))
            write_tensor(out, p + ".conv.batch_norm.weight", np.ones(N_STATE))
            write_tensor(out, p + ".conv.batch_norm.bias", np.zeros(N_STATE))
            write_tensor(out, p + ".conv.batch_norm.running_mean", np.zeros(N_STATE))
            write_tensor(out, p + ".conv.batch_norm.running_var", np.ones(N_STATE))
            write_tensor(out, p + ".conv.batch_norm.num_batches_tracked", np.zeros(1, dtype=np.int32))
            write_tensor(out, p + ".conv.pointwise_conv2.weight", weights(N_STATE, N_STATE), wtype)
            write_tensor(out, p + ".self_attn.pos_bias_u", weights(N_HEAD, N_STATE // N_HEAD))
            write_tensor(out, p + ".self_attn.pos_bias_v", weights(N_HEAD, N_STATE // N_HEAD))
            for projection in ("linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"):
                write_tensor(out, p + ".self_attn." + projection + ".weight", weights(N_STATE, N_STATE), wtype)

        write_tensor(out, "decoder.prediction.embed.weight", weights(n_embed, N_PRED_DIM), wtype)
        lstm = "decoder.prediction.dec_rnn.lstm"
        for i in range(N_PRED_LAYERS):
            write_tensor(out, "%s.weight_ih_l%d" % (lstm, i), weights(4 * N_PRED_DIM, N_PRED_DIM), wtype)
            write_tensor(out, "%s.weight_hh_l%d" % (lstm, i), weights(4 * N_PRED_DIM, N_PRED_DIM), wtype)
            write_tensor(out, "%s.bias_h_l%d" % (lstm, i), weights(4 * N_PRED_DIM))
        write_tensor(out, "joint.pred.weight", weights(N_PRED_DIM, N_PRED_DIM), wtype)
        write_tensor(out, "joint.pred.bias", weights(N_PRED_DIM))
        write_tensor(out, "joint.enc.weight", weights(N_PRED_DIM, N_STATE), wtype)
        write_tensor(out, "joint.enc.bias", weights(N_PRED_DIM))
        write_tensor(out, "joint.joint_net.2.weight", weights(n_joint, N_PRED_DIM), wtype)
        # The blank token (right after the vocabulary) wins every frame, as in speech pauses: the time goes
        # to the encoder's matrices, where the weight types differ, not to emitting random tokens.
        joint_bias = weights(n_joint)
        joint_bias[N_VOCAB] = 100.0
        write_tensor(out, "joint.joint_net.2.bias", joint_bias)


if __name__ == "__main__":
    main()
