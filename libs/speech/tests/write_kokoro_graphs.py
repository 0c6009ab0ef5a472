"""Writes Kokoro-shaped graphs whose waveform shows what the engine handed in.

<folder>/model.onnx: input_ids (int64 [1, n]), style (float [1, 256]) and
speed (float [1]) to waveform (float [n + 257]): the ids as floats times
2^-8 (so the padding 0 is silent and every id is loud), then the style row
as it is, then the speed times 2^-14 (below the silence threshold for the
speeds the program uses). Both scales are powers of two: nothing is rounded.

<folder>/no-waveform/model.onnx: the same inputs to an output named audio.

Run with Debian's python3 and python3-onnx: python3 write_kokoro_graphs.py <folder>
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def echo(path, output):
    consts = [
        numpy_helper.from_array(np.array([2.0 ** -8], dtype=np.float32), "id_scale"),
        numpy_helper.from_array(np.array([2.0 ** -14], dtype=np.float32), "speed_scale"),
        numpy_helper.from_array(np.array([-1], dtype=np.int64), "flat"),
    ]
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_float"], to=TensorProto.FLOAT),
        helper.make_node("Reshape", ["ids_float", "flat"], ["ids_flat"]),
        helper.make_node("Mul", ["ids_flat", "id_scale"], ["ids_scaled"]),
        helper.make_node("Reshape", ["style", "flat"], ["style_flat"]),
        helper.make_node("Mul", ["speed", "speed_scale"], ["speed_scaled"]),
        helper.make_node("Concat", ["ids_scaled", "style_flat", "speed_scaled"], [output], axis=0),
    ]
    graph = helper.make_graph(
        nodes, "kokoro_echo",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "tokens"]),
         helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, 256]),
         helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1])],
        [helper.make_tensor_value_info(output, TensorProto.FLOAT, ["samples"])],
        consts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    onnx.save_model(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)]), path)


if __name__ == "__main__":
    folder = sys.argv[1]
    echo(os.path.join(folder, "model.onnx"), "waveform")
    echo(os.path.join(folder, "no-waveform", "model.onnx"), "audio")
