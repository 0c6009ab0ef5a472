"""Writes the four voice-cloning graphs, shaped like the real ones, whose
outputs show what the engine handed in.

<folder>/onnx/<graph>_q4.onnx, the weights of each in <graph>_q4.onnx_data:

speech_encoder: audio_values (float [1, N]) to audio_features (float
  [1, 2, 1024], every value N * 2^-20), audio_tokens (int64 [2], the
  input's shape: 1, N), speaker_embeddings (float [1, 192], every value
  N / 4) and speaker_features (float [1, 3, 80], every value 2).
embed_tokens: input_ids (int64 [1, T]) to inputs_embeds (float [1, T, 1024],
  each id repeated).
language_model: inputs_embeds, attention_mask, position_ids and
  past_key_values.{0,1}.{key,value} (float [1, 16, P, 64]) to logits (float
  [1, S, 6563]) and present.{0,1}.{key,value}, the past joined with S new
  positions of zeros. The logits of a position are row min(position, 62) of
  a table of 64 rows; when the inputs do not fit each other (the mask is not
  P + S ones, the positions are not P … P + S - 1, inputs_embeds is not
  [1, S, 1024]) every position takes row 63 instead. The table is the whole
  of language_model_q4.onnx_data (64 * 6563 floats from offset 0), which
  the tests write afresh; this script writes zeros.
conditional_decoder: speech_tokens (int64 [1, L]), speaker_embeddings
  (float [1, 192]) and speaker_features (float [1, R, 80]) to waveform
  (float [L + 195]): the tokens as floats, the 192 speaker values, then the
  features' shape.

Variants beside them, each a folder with the one graph that differs:
short-speaker/onnx/speech_encoder_q4.onnx gives 191 speaker values;
no-present/onnx/language_model_q4.onnx has no present.0.key.

Run with Debian's python3 and python3-onnx: python3 write_clone_graphs.py <folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

VOCAB = 6563
ROWS = 64
LAYERS = 2


def const(name, values, dtype):
    return numpy_helper.from_array(np.array(values, dtype=dtype), name)


def save(folder, graph_name, graph):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    # Float weights into the data file (shapes must stay inline for the
    # runtime's shape inference); the table alone for the language model, so
    # the tests can rewrite it.
    onnx.save_model(model, os.path.join(folder, "onnx", graph_name + "_q4.onnx"), save_as_external_data=True,
                    all_tensors_to_one_file=True, location=graph_name + "_q4.onnx_data",
                    size_threshold=64 if graph_name != "language_model" else 8192)


def speech_encoder(folder, speakers):
    inits = [
        const("scale", [2.0 ** -20], np.float32),
        const("quarter", [0.25], np.float32),
        const("features_shape", [1, 2, 1024], np.int64),
        const("speakers_shape", [1, speakers], np.int64),
        const("speaker_features", np.full((1, 3, 80), 2.0), np.float32),
        const("one", [1], np.int64),
    ]
    nodes = [
        helper.make_node("Shape", ["audio_values"], ["audio_tokens"]),
        helper.make_node("Gather", ["audio_tokens", "one"], ["n"], axis=0),
        helper.make_node("Cast", ["n"], ["n_float"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["n_float", "scale"], ["n_scaled"]),
        helper.make_node("Expand", ["n_scaled", "features_shape"], ["audio_features"]),
        helper.make_node("Mul", ["n_float", "quarter"], ["n_quarter"]),
        helper.make_node("Expand", ["n_quarter", "speakers_shape"], ["speaker_embeddings"]),
    ]
    graph = helper.make_graph(
        nodes, "speech_encoder",
        [helper.make_tensor_value_info("audio_values", TensorProto.FLOAT, [1, "samples"])],
        [helper.make_tensor_value_info("audio_features", TensorProto.FLOAT, [1, 2, 1024]),
         helper.make_tensor_value_info("audio_tokens", TensorProto.INT64, [2]),
         helper.make_tensor_value_info("speaker_embeddings", TensorProto.FLOAT, [1, speakers]),
         helper.make_tensor_value_info("speaker_features", TensorProto.FLOAT, [1, 3, 80])],
        inits)
    save(folder, "speech_encoder", graph)


def embed_tokens(folder):
    inits = [const("axis2", [2], np.int64), const("wide", np.ones((1, 1, 1024)), np.float32)]
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_float"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["ids_float", "axis2"], ["ids_column"]),
        helper.make_node("Mul", ["ids_column", "wide"], ["inputs_embeds"]),
    ]
    graph = helper.make_graph(
        nodes, "embed_tokens",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "tokens"])],
        [helper.make_tensor_value_info("inputs_embeds", TensorProto.FLOAT, [1, "tokens", 1024])],
        inits)
    save(folder, "embed_tokens", graph)


def language_model(folder, presents):
    pasts = [f"past_key_values.{layer}.{part}" for layer in range(LAYERS) for part in ("key", "value")]
    inits = [
        numpy_helper.from_array(np.zeros((ROWS, VOCAB), dtype=np.float32), "table"),
        const("i0", [0], np.int64), const("i1", [1], np.int64), const("i2", [2], np.int64),
        const("hidden", [1024], np.int64),
        const("last_row", [ROWS - 2], np.int64), const("bad_row", [ROWS - 1], np.int64),
        const("heads", [1, 16], np.int64), const("width", [64], np.int64),
        const("zero", np.zeros((1, 16, 1, 64)), np.float32),
        const("s0", 0, np.int64), const("s1", 1, np.int64),
    ]
    nodes = [
        # P, S and the other lengths, each as a one-element vector.
        helper.make_node("Shape", [pasts[0]], ["past_shape"]),
        helper.make_node("Gather", ["past_shape", "i2"], ["p"], axis=0),
        helper.make_node("Shape", ["position_ids"], ["pos_shape"]),
        helper.make_node("Gather", ["pos_shape", "i1"], ["s"], axis=0),
        helper.make_node("Shape", ["attention_mask"], ["mask_shape"]),
        helper.make_node("Gather", ["mask_shape", "i1"], ["mask_len"], axis=0),
        helper.make_node("Shape", ["inputs_embeds"], ["embeds_shape"]),
        helper.make_node("Gather", ["embeds_shape", "i1"], ["embeds_len"], axis=0),
        helper.make_node("Gather", ["embeds_shape", "i2"], ["embeds_width"], axis=0),
        helper.make_node("Add", ["p", "s"], ["p_plus_s"]),
        helper.make_node("Equal", ["mask_len", "p_plus_s"], ["mask_len_ok"]),
        helper.make_node("Equal", ["embeds_len", "s"], ["embeds_len_ok"]),
        helper.make_node("Equal", ["embeds_width", "hidden"], ["embeds_width_ok"]),
        # The mask is all ones and the positions run P … P + S - 1.
        helper.make_node("ReduceMin", ["attention_mask"], ["mask_min"], keepdims=0),
        helper.make_node("ReduceMax", ["attention_mask"], ["mask_max"], keepdims=0),
        helper.make_node("Equal", ["mask_min", "s1"], ["mask_min_ok"]),
        helper.make_node("Equal", ["mask_max", "s1"], ["mask_max_ok"]),
        helper.make_node("Squeeze", ["p", "i0"], ["p_scalar"]),
        helper.make_node("Squeeze", ["p_plus_s", "i0"], ["end_scalar"]),
        helper.make_node("Range", ["p_scalar", "end_scalar", "s1"], ["expected_positions"]),
        helper.make_node("Equal", ["position_ids", "expected_positions"], ["positions_equal"]),
        helper.make_node("Cast", ["positions_equal"], ["positions_equal_int"], to=TensorProto.INT64),
        helper.make_node("ReduceMin", ["positions_equal_int"], ["positions_min"], keepdims=0),
        helper.make_node("Equal", ["positions_min", "s1"], ["positions_ok"]),
        helper.make_node("And", ["mask_len_ok", "embeds_len_ok"], ["ok1"]),
        helper.make_node("And", ["ok1", "embeds_width_ok"], ["ok2"]),
        helper.make_node("And", ["ok2", "mask_min_ok"], ["ok3"]),
        helper.make_node("And", ["ok3", "mask_max_ok"], ["ok4"]),
        helper.make_node("And", ["ok4", "positions_ok"], ["ok"]),
        helper.make_node("Min", ["position_ids", "last_row"], ["rows_clamped"]),
        helper.make_node("Where", ["ok", "rows_clamped", "bad_row"], ["rows"]),
        helper.make_node("Gather", ["table", "rows"], ["logits"], axis=0),
        # S new cache positions of zeros after the past.
        helper.make_node("Concat", ["heads", "s", "width"], ["new_shape"], axis=0),
        helper.make_node("Expand", ["zero", "new_shape"], ["new_positions"]),
    ]
    outputs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "new", VOCAB])]
    for past in pasts:
        present = past.replace("past_key_values", "present")
        nodes.append(helper.make_node("Concat", [past, "new_positions"], [present], axis=2))
        if present in presents:
            outputs.append(helper.make_tensor_value_info(present, TensorProto.FLOAT, [1, 16, "all", 64]))
    inputs = [
        helper.make_tensor_value_info("inputs_embeds", TensorProto.FLOAT, [1, "new", 1024]),
        helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "all"]),
        helper.make_tensor_value_info("position_ids", TensorProto.INT64, [1, "new"]),
    ] + [helper.make_tensor_value_info(past, TensorProto.FLOAT, [1, 16, "past", 64]) for past in pasts]
    graph = helper.make_graph(nodes, "language_model", inputs, outputs, inits)
    save(folder, "language_model", graph)


def conditional_decoder(folder):
    inits = [const("flat", [-1], np.int64), const("unit", np.ones((1, 192)), np.float32)]
    nodes = [
        helper.make_node("Cast", ["speech_tokens"], ["tokens_float"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["tokens_float", "flat"], ["tokens_flat"]),
        helper.make_node("Mul", ["speaker_embeddings", "unit"], ["speakers_weighed"]),
        helper.make_node("Reshape", ["speakers_weighed", "flat"], ["speakers_flat"]),
        helper.make_node("Shape", ["speaker_features"], ["features_shape"]),
        helper.make_node("Cast", ["features_shape"], ["features_shape_float"], to=TensorProto.FLOAT),
        helper.make_node("Concat", ["tokens_flat", "speakers_flat", "features_shape_float"], ["waveform"], axis=0),
    ]
    graph = helper.make_graph(
        nodes, "conditional_decoder",
        [helper.make_tensor_value_info("speech_tokens", TensorProto.INT64, [1, "tokens"]),
         helper.make_tensor_value_info("speaker_embeddings", TensorProto.FLOAT, [1, 192]),
         helper.make_tensor_value_info("speaker_features", TensorProto.FLOAT, [1, "frames", 80])],
        [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, ["samples"])],
        inits)
    save(folder, "conditional_decoder", graph)


if __name__ == "__main__":
    folder = sys.argv[1]
    all_presents = [f"present.{layer}.{part}" for layer in range(LAYERS) for part in ("key", "value")]
    speech_encoder(folder, 192)
    embed_tokens(folder)
    language_model(folder, all_presents)
    conditional_decoder(folder)
    speech_encoder(os.path.join(folder, "short-speaker"), 191)
    language_model(os.path.join(folder, "no-present"), all_presents[1:])
