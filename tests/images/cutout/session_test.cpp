/*
 * Checks how the cut-out engine is found, built and shared. model_path looks for the model file in
 * a folder, build_engine picks the execution provider from MOSK_CUTOUT_EP and loads the model, and
 * get_engine keeps the result in a CutoutState for later callers. The tests capture stderr and
 * count its lines to learn which provider was tried and how often an engine was built. The
 * variable belongs to the whole process, so a guard object sets it and puts the old value back.
 */
#include "images/cutout/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "images/cutout/error.h"
#include "support/onnx_writer.h"

namespace mosk::cutout {
namespace images_cutout_session_test {

// Sets MOSK_CUTOUT_EP for one test and restores it after.
class EnvVar {
 public:
  explicit EnvVar(const char* value) {
    // Copied into a string because the pointer from getenv may become invalid with the next
    // setenv. A null value means that the variable is unset for the life of the guard.
    if (const char* old = std::getenv(kName)) old_ = old;
    if (value) setenv(kName, value, 1);
    else unsetenv(kName);
  }
  ~EnvVar() {
    if (old_) setenv(kName, old_->c_str(), 1);
    else unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "MOSK_CUTOUT_EP";
  std::optional<std::string> old_;
};

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // The search goes on one character after a hit, so overlapping hits count too.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

const char* const kFallbackStart = "[cutout] DirectML unavailable (";
const char* const kFallbackEnd = "), retrying with CPU\n";
const char* const kCpuLine = "[cutout] execution provider: CPU\n";
const char* const kDirectMlLine = "[cutout] execution provider: DirectML\n";

TEST(CutoutSession, ModelPathNeedsAFileInTheModelsFolder) {
  testing::TempModel m(testing::reduce_mean_model(false));
  EXPECT_EQ(model_path(m.dir()), m.path());
  EXPECT_EQ(model_path(std::nullopt), std::nullopt);
  EXPECT_EQ(model_path(m.dir() / "elsewhere"), std::nullopt);
  CutoutState state;
  try {
    engine_for(state, m.dir() / "elsewhere");
    ADD_FAILURE();
  } catch (const CutoutError& e) {
    EXPECT_EQ(e.kind(), CutoutError::Kind::ModelNotFound);
    EXPECT_STREQ(e.unavailable_reason(), "model_not_found");
    EXPECT_NE(std::string(e.what()).find("cut-outs are unavailable"), std::string::npos);
  }
  EXPECT_FALSE(state.value.has_value());
}

TEST(CutoutSession, CpuChoiceSkipsTheDirectMlAttempt) {
  testing::TempModel m(testing::reduce_mean_model(false));
  // The value is trimmed and compared without regard to case. U+3000 is a space of three bytes in
  // UTF-8, so trimming ASCII spaces alone would miss it.
  for (const char* value : {" CPU ", "Cpu", "cpu", "\u3000cpu\t"}) {
    SCOPED_TRACE(value);
    EnvVar env(value);
    ::testing::internal::CaptureStderr();
    auto engine = build_engine(m.path());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(engine->provider, "CPU");
    EXPECT_EQ(err, kCpuLine);
  }
}

TEST(CutoutSession, OtherChoicesTryDirectMlFirst) {
  // ONNX Runtime here has no DirectML provider: it refuses the provider, the
  // attempt goes on without it, and the engine keeps the branch's label.
  testing::TempModel m(testing::reduce_mean_model(false));
  // Unset, empty and unknown values take the DirectML branch; "c p u" does too, as inner spaces
  // are not removed. The cast gives the list a single element type, since a bare nullptr would not
  // match the string literals.
  for (const char* value : {static_cast<const char*>(nullptr), "gpu", "directml", "", "c p u"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    EnvVar env(value);
    ::testing::internal::CaptureStderr();
    auto engine = build_engine(m.path());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(engine->provider, "DirectML");
    EXPECT_EQ(count(err, kFallbackStart), 0u) << err;
    EXPECT_EQ(count(err, kCpuLine), 0u) << err;
    EXPECT_EQ(count(err, kDirectMlLine), 1u) << err;
  }
}

TEST(CutoutSession, UnloadableModelLeavesTheStateEmptyAndRetries) {
  EnvVar env(nullptr);
  testing::TempModel m("this is not a model at all");
  CutoutState state;
  // The second pass shows that a failure is not remembered: the fallback line appears once per
  // attempt, so the build was tried anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ::testing::internal::CaptureStderr();
    try {
      get_engine(state, m.path());
      ADD_FAILURE() << "built a session from garbage";
    } catch (const CutoutError& e) {
      EXPECT_EQ(e.kind(), CutoutError::Kind::EngineInit);
      EXPECT_STREQ(e.unavailable_reason(), "engine_init_failed");
      // The first letter is left out so that the text matches with a capital or a small p.
      EXPECT_NE(std::string(e.what()).find("rotobuf parsing failed"), std::string::npos) << e.what();
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    // Both attempts print the fallback line again; no success line.
    EXPECT_EQ(count(err, kFallbackStart), 1u) << err;
    EXPECT_EQ(count(err, "execution provider:"), 0u) << err;
    EXPECT_FALSE(state.value.has_value());
  }
  // The path and the state stay the same but the model can now be loaded, so the next call must
  // build and store the engine.
  m.rewrite(testing::reduce_mean_model(false));
  ::testing::internal::CaptureStderr();
  auto engine = get_engine(state, m.path());
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(state.value, engine);
}

TEST(CutoutSession, ConcurrentJobsShareOneEngine) {
  EnvVar env("cpu");
  testing::TempModel m(testing::reduce_mean_model(false));
  CutoutState state;
  std::shared_ptr<CutoutEngine> a, b;
  ::testing::internal::CaptureStderr();
  std::thread t1([&] { a = get_engine(state, m.path()); });
  std::thread t2([&] { b = get_engine(state, m.path()); });
  t1.join();
  t2.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Needed before the comparison, as two null pointers would also be equal.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // One line means one build, although both threads asked for an engine.
  EXPECT_EQ(count(err, kCpuLine), 1u) << err;
  // Once stored, the engine is returned even when the file has gone.
  std::filesystem::remove(m.path());
  EXPECT_EQ(get_engine(state, m.path()), a);
}

}  // namespace
}  // namespace mosk::cutout
