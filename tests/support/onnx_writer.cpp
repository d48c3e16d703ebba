/*
 * Encodes protobuf messages by hand, from the inside out: a nested message is finished in its own
 * string, because its length has to be written before its bytes. The Attribute factories return
 * ready-encoded attributes, model() wraps nodes, inputs and outputs into a graph and the graph
 * into a model, and the named models are short calls to it. TempModel then puts such bytes on disk
 * for code that loads by path.
 */
#include "support/onnx_writer.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace mosk::cutout::testing {

namespace {

enum Wire { kVarint = 0, kBytes = 2, kFixed32 = 5 };

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02. Zero still takes one byte.
void varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(0x80 | (v & 0x7f));
    v >>= 7;
  }
  out += char(v);
}

// The shift binds tighter than the or, so the low three bits hold the wire type. Field 20 as a
// varint gives 160, which itself needs two bytes, 0xA0 0x01.
void key(std::string& out, int field, Wire wire) { varint(out, uint64_t(field) << 3 | wire); }

// A negative value is cast to its 64-bit two's complement and takes ten bytes, as protobuf's int64
// expects.
void put_int(std::string& out, int field, int64_t v) {
  key(out, field, kVarint);
  varint(out, uint64_t(v));
}

// Strings and nested messages share this form, so a message must be complete before it is passed
// in.
void put_bytes(std::string& out, int field, const std::string& bytes) {
  key(out, field, kBytes);
  varint(out, bytes.size());
  out += bytes;
}

void put_float(std::string& out, int field, float v) {
  key(out, field, kFixed32);
  char b[4];
  std::memcpy(b, &v, 4);  // little-endian hosts only, as these tests run
  out.append(b, 4);
}

// A tensor without dims still gets a shape field of length zero, which ONNX reads as a scalar;
// leaving the field out would mean an unknown shape.
std::string value_info(const Tensor& t) {
  std::string shape;
  for (int64_t d : t.dims) {
    std::string dim;
    put_int(dim, 1, d);  // dim_value
    put_bytes(shape, 1, dim);
  }
  std::string tensor_type;
  put_int(tensor_type, 1, 1);  // elem_type FLOAT
  put_bytes(tensor_type, 2, shape);
  std::string type;
  put_bytes(type, 1, tensor_type);
  std::string vi;
  put_bytes(vi, 1, t.name);
  put_bytes(vi, 2, type);
  return vi;
}

}  // namespace

// Each value gets its own key, the unpacked form of a repeated field, and order is kept. Field 20
// names the attribute's type and so must match the field that holds the value.
Attribute Attribute::ints(const std::string& name, const std::vector<int64_t>& values) {
  Attribute a;
  put_bytes(a.bytes, 1, name);
  for (int64_t v : values) put_int(a.bytes, 8, v);
  put_int(a.bytes, 20, 7);  // INTS
  return a;
}

Attribute Attribute::integer(const std::string& name, int64_t value) {
  Attribute a;
  put_bytes(a.bytes, 1, name);
  put_int(a.bytes, 3, value);
  put_int(a.bytes, 20, 2);  // INT
  return a;
}

Attribute Attribute::real(const std::string& name, float value) {
  Attribute a;
  put_bytes(a.bytes, 1, name);
  put_float(a.bytes, 2, value);
  put_int(a.bytes, 20, 1);  // FLOAT
  return a;
}

std::string model(const std::vector<Node>& nodes, const std::vector<Tensor>& inputs,
                  const std::vector<Tensor>& outputs, int64_t opset) {
  std::string graph;
  int n = 0;
  // Nodes are written in the order given, and ONNX wants a node after those whose outputs it
  // reads, so callers list them that way. The counter names them n0, n1 and so on, unique within
  // one model.
  for (const Node& node : nodes) {
    std::string nb;
    for (const auto& i : node.inputs) put_bytes(nb, 1, i);
    for (const auto& o : node.outputs) put_bytes(nb, 2, o);
    std::string name = "n";
    name += std::to_string(n++);
    put_bytes(nb, 3, name);
    put_bytes(nb, 4, node.op);
    for (const auto& a : node.attributes) put_bytes(nb, 5, a.bytes);
    put_bytes(graph, 1, nb);
  }
  put_bytes(graph, 2, "g");
  for (const auto& t : inputs) put_bytes(graph, 11, value_info(t));
  for (const auto& t : outputs) put_bytes(graph, 12, value_info(t));
  std::string opset_import;
  put_bytes(opset_import, 1, "");
  put_int(opset_import, 2, opset);
  std::string m;
  put_int(m, 1, 7);
  put_bytes(m, 2, "tests");
  put_bytes(m, 7, graph);
  put_bytes(m, 8, opset_import);
  return m;
}

Tensor model_input() { return {"input", {1, 3, 320, 320}}; }

// The graph's output is called "output" in both cases; with negate the mean goes to an inner name
// that Neg reads. Axes are an attribute here, which ReduceMean accepts only below opset 18, so the
// default opset matters.
std::string reduce_mean_model(bool negate) {
  std::vector<Node> nodes = {{{"input"}, {negate ? "mean" : "output"}, "ReduceMean",
                              {Attribute::ints("axes", {1}), Attribute::integer("keepdims", 1)}}};
  if (negate) nodes.push_back({{"mean"}, {"output"}, "Neg", {}});
  return model(nodes, {model_input()}, {{"output", {1, 1, 320, 320}}});
}

std::string identity_model() {
  return model({{{"input"}, {"output"}, "Identity", {}}}, {model_input()}, {{"output", {1, 3, 320, 320}}});
}

std::string reduce_to_single_value_model() {
  return model({{{"input"}, {"output"}, "ReduceMean",
                 {Attribute::ints("axes", {1, 2, 3}), Attribute::integer("keepdims", 1)}}},
               {model_input()}, {{"output", {1, 1, 1, 1}}});
}

// Subtracting the mean from itself gives zero for any finite input, while the graph still reads
// its input.
std::string constant_output_model() {
  return model({{{"input"}, {"mean"}, "ReduceMean",
                 {Attribute::ints("axes", {1}), Attribute::integer("keepdims", 1)}},
                {{"mean", "mean"}, {"output"}, "Sub", {}}},
               {model_input()}, {{"output", {1, 1, 320, 320}}});
}

std::string no_input_model() {
  return model({{{}, {"output"}, "Constant", {Attribute::real("value_float", 2.5f)}}}, {}, {{"output", {}}});
}

// The process id keeps parallel test processes apart and the counter keeps objects within one
// process apart.
TempModel::TempModel(const std::string& bytes) {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("mosk-cutout-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_ / "models");
  path_ = dir_ / "models" / "u2net.onnx";
  rewrite(bytes);
}

// The error_code overload reports failure without throwing, since an exception leaving a
// destructor would end the test program.
TempModel::~TempModel() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// The temporary stream is closed at the end of the statement, so the bytes are handed to the file
// before this returns. Truncation matters when the new bytes are shorter than the old.
void TempModel::rewrite(const std::string& bytes) const {
  std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), long(bytes.size()));
}

}  // namespace mosk::cutout::testing
