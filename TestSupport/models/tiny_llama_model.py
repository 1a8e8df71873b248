#!/usr/bin/python3
"""Writes a tiny llama-architecture GGUF model with random weights.

The vocabulary (and tokenizer settings) are copied from one of llama.cpp's vocabulary-only GGUF files, so
tokenising, the chat template, decoding and sampling all run the engine's real code; what the model
generates is gibberish. One layer of width 32.

Usage: tiny_llama_model.py VOCAB_GGUF OUTPUT [--chat-template chatml|none|unknown]
Needs llama.cpp's gguf-py on PYTHONPATH.
"""
import sys

import numpy as np
import gguf

CHATML = (
    "{% for message in messages %}"
    "{{ '<|im_start|>' + message['role'] + '\n' + message['content'] + '<|im_end|>' + '\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|im_start|>assistant\n' }}{% endif %}"
)
UNKNOWN = "{% for message in messages %}{{ message['content'] }}{% endfor %}"

N_EMBD = 32
N_FF = 64
N_HEAD = 2
N_LAYER = 1
N_CTX = 512


def copy_tokenizer(reader, writer):
    for field in reader.fields.values():
        if not field.name.startswith("tokenizer.") or field.name == "tokenizer.chat_template":
            continue
        main_type = field.types[0]
        if main_type == gguf.GGUFValueType.ARRAY:
            writer.add_key_value(field.name, field.contents(), main_type, field.types[-1])
        else:
            writer.add_key_value(field.name, field.contents(), main_type)


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    vocab_path, output = args[0], args[1]
    template = "chatml"
    if "--chat-template" in args:
        template = args[args.index("--chat-template") + 1]

    reader = gguf.GGUFReader(vocab_path)
    n_vocab = len(reader.fields["tokenizer.ggml.tokens"].data)

    writer = gguf.GGUFWriter(output, "llama")
    writer.add_name("murla-test-tiny")
    writer.add_context_length(N_CTX)
    writer.add_embedding_length(N_EMBD)
    writer.add_block_count(N_LAYER)
    writer.add_feed_forward_length(N_FF)
    writer.add_head_count(N_HEAD)
    writer.add_head_count_kv(N_HEAD)
    writer.add_rope_dimension_count(N_EMBD // N_HEAD)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_vocab_size(n_vocab)
    writer.add_file_type(gguf.LlamaFileType.ALL_F32)
    copy_tokenizer(reader, writer)
    if template == "chatml":
        writer.add_chat_template(CHATML)
    elif template == "unknown":
        writer.add_chat_template(UNKNOWN)

    rng = np.random.default_rng(11)

    def weight(*shape):
        return (rng.standard_normal(shape) * 0.05).astype(np.float32)

    writer.add_tensor("token_embd.weight", weight(n_vocab, N_EMBD))
    writer.add_tensor("output_norm.weight", np.ones(N_EMBD, dtype=np.float32))
    writer.add_tensor("output.weight", weight(n_vocab, N_EMBD))
    for i in range(N_LAYER):
        writer.add_tensor(f"blk.{i}.attn_norm.weight", np.ones(N_EMBD, dtype=np.float32))
        for name in ("attn_q", "attn_k", "attn_v", "attn_output"):
            writer.add_tensor(f"blk.{i}.{name}.weight", weight(N_EMBD, N_EMBD))
        writer.add_tensor(f"blk.{i}.ffn_norm.weight", np.ones(N_EMBD, dtype=np.float32))
        writer.add_tensor(f"blk.{i}.ffn_gate.weight", weight(N_FF, N_EMBD))
        writer.add_tensor(f"blk.{i}.ffn_up.weight", weight(N_FF, N_EMBD))
        writer.add_tensor(f"blk.{i}.ffn_down.weight", weight(N_EMBD, N_FF))

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()


if __name__ == "__main__":
    main()
