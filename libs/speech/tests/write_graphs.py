"""Writes the voice-model graphs the speech tests and benchmark load.

<folder>/model.onnx: input_ids (int64 [1, n]), style (float [1, 256]) and
speed (float [1]) to waveform (float [1, n * 256]): each id's row of a table,
plus the style, through one matrix, times the speed.

<folder>/onnx/speech_encoder_q4.onnx, its weights in
speech_encoder_q4.onnx_data beside it: audio_values (float [1, t]) to
audio_features (float [1, t], the values times 2) and audio_tokens (int64
[2], the input's shape).

<folder>/rate-<name>/ holds both again, their metadata stating the rate of
their sound ("sample_rate"): 24000, 22050 and "24 kHz".

Run with Debian's python3 and python3-onnx: python3 write_graphs.py <folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def kokoro(path, props=None):
    rng = np.random.default_rng(7)
    table = numpy_helper.from_array(rng.standard_normal((178, 256)).astype(np.float32), "table")
    weights = numpy_helper.from_array((rng.standard_normal((256, 256)) / 16).astype(np.float32), "weights")
    flat = numpy_helper.from_array(np.array([1, -1], dtype=np.int64), "flat")
    nodes = [
        helper.make_node("Gather", ["table", "input_ids"], ["rows"]),
        helper.make_node("Add", ["rows", "style"], ["styled"]),
        helper.make_node("MatMul", ["styled", "weights"], ["mixed"]),
        helper.make_node("Mul", ["mixed", "speed"], ["scaled"]),
        helper.make_node("Reshape", ["scaled", "flat"], ["waveform"]),
    ]
    graph = helper.make_graph(
        nodes, "kokoro",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "tokens"]),
         helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, 256]),
         helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1])],
        [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, [1, "samples"])],
        [table, weights, flat])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    if props:
        helper.set_model_props(model, props)
    onnx.save_model(model, path)


def speech_encoder(folder, props=None):
    two = numpy_helper.from_array(np.full((1,), 2.0, dtype=np.float32), "two")
    nodes = [
        helper.make_node("Mul", ["audio_values", "two"], ["audio_features"]),
        helper.make_node("Shape", ["audio_values"], ["audio_tokens"]),
    ]
    graph = helper.make_graph(
        nodes, "speech_encoder",
        [helper.make_tensor_value_info("audio_values", TensorProto.FLOAT, [1, "samples"])],
        [helper.make_tensor_value_info("audio_features", TensorProto.FLOAT, [1, "samples"]),
         helper.make_tensor_value_info("audio_tokens", TensorProto.INT64, [2])],
        [two])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    if props:
        helper.set_model_props(model, props)
    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    onnx.save_model(model, os.path.join(folder, "onnx", "speech_encoder_q4.onnx"), save_as_external_data=True,
                    all_tensors_to_one_file=True, location="speech_encoder_q4.onnx_data", size_threshold=0)


if __name__ == "__main__":
    folder = sys.argv[1]
    kokoro(os.path.join(folder, "model.onnx"))
    speech_encoder(folder)
    for name, rate in (("24000", "24000"), ("22050", "22050"), ("text", "24 kHz")):
        stated = os.path.join(folder, "rate-" + name)
        os.makedirs(stated, exist_ok=True)
        kokoro(os.path.join(stated, "model.onnx"), {"sample_rate": rate})
        speech_encoder(stated, {"sample_rate": rate})
