#pragma once
// The handwriting recogniser of the answer boards: plain C++, no script
// types. It reads one area list as the stroke-area manager sends it (areas
// sorted by their left edge, each a list of strokes of board points) and
// answers the nine integers of the recogniser channel:
//   [0] verdict: 0 a readable number, 10 not a readable number;
//   [1..6] the digits in writing order, -1 where there is none;
//   [7] 1 when a minus sign leads the number, else 0;
//   [8] the number of digits before the decimal comma, or -1.
// The digit classifier's templates come from a model file that the build
// makes (`qz_recogniser_train`) and that travels inside the worker SWF.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::recogniser {

class DigitModel;

/// One area record: its strokes (each x0, y0, x1, y1, ... in board
/// coordinates: the touch-down point, then every accepted move point), its
/// padded box and its highlight sprite number (not read).
struct Area {
  std::vector<std::vector<double>> strokes;
  double left = 0, top = 0, right = 0, bottom = 0;
  uint32_t spriteIndex = 999;
};

using Answer = std::array<int32_t, 9>;
constexpr int32_t kReadable = 0;
constexpr int32_t kNotANumber = 10;
constexpr size_t kMaxDigits = 6;

/// The answer for writing that is not a number: 10, then -1 everywhere but
/// the minus flag (0).
Answer notANumber();

/// What one group of strokes was read as; for tests and the tool's report.
enum class Mark : int8_t { Digit, Minus, Comma, Unreadable };

class Recogniser {
 public:
  Recogniser();
  ~Recogniser();
  Recogniser(Recogniser&&) noexcept;
  Recogniser& operator=(Recogniser&&) noexcept;

  /// Takes the model bytes (copied). False with `error` set when they are no
  /// model; the recogniser then answers every list with `notANumber`.
  [[nodiscard]] bool loadModel(const uint8_t* bytes, size_t size, std::string* error = nullptr);
  bool hasModel() const { return model_ != nullptr; }

  /// Reads one area list. Callable from any thread; keeps no state between
  /// calls (every list is complete).
  Answer recognise(const std::vector<Area>& areas) const;

 private:
  std::unique_ptr<DigitModel> model_;  ///< Owned; null until a model loads.
};

/// The model file the build writes beside the bundle's sources, for the tool
/// and the tests (empty when the build made none).
std::string defaultModelPath();

}  // namespace qz::recogniser
