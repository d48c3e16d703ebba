#pragma once
// Writes tiny ONNX models as protobuf bytes, enough for the cut-out tests:
// nodes with int, ints and float attributes, float tensor inputs/outputs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mosk::cutout::testing {

struct Attribute {
  std::string bytes;
  static Attribute ints(const std::string& name, const std::vector<int64_t>& values);
  static Attribute integer(const std::string& name, int64_t value);
  static Attribute real(const std::string& name, float value);
};

struct Node {
  std::vector<std::string> inputs, outputs;
  std::string op;
  std::vector<Attribute> attributes;
};

struct Tensor {
  std::string name;
  std::vector<int64_t> dims;  // empty: a scalar
};

// ir_version 7, default domain at `opset`.
std::string model(const std::vector<Node>& nodes, const std::vector<Tensor>& inputs,
                  const std::vector<Tensor>& outputs, int64_t opset = 13);

// The contract's input, 1×3×320×320 named "input".
Tensor model_input();

// Common models of the tests.
std::string reduce_mean_model(bool negate);           // 1×1×320×320 channel mean (negated)
std::string identity_model();                         // output = input, 1×3×320×320
std::string reduce_to_single_value_model();           // 1×1×1×1
std::string constant_output_model();                  // 1×1×320×320 of zeros
std::string no_input_model();                         // Constant 2.5, no graph input

// A file holding `bytes` in a folder removed with the object.
class TempModel {
 public:
  explicit TempModel(const std::string& bytes);
  ~TempModel();
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& dir() const { return dir_; }
  void rewrite(const std::string& bytes) const;

 private:
  std::filesystem::path dir_, path_;
};

}  // namespace mosk::cutout::testing
