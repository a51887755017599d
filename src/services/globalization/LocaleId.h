// Locale identifiers of the globalization classes: the record every service shares, parsed by our own rules
// and tables (no locale library decides a canonical form), with the status codes the classes report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qz::services {

// The status every globalization object keeps: positive codes fail, negative ones warn.
enum GlobalizationStatus : int32_t {
  kNoError = 0,
  kUsingFallbackWarning = -127,
  kUsingDefaultWarning = -126,
  kErrorCodeUnknown = 1,
  kUnexpectedToken = 2,
  kPatternSyntaxError = 3,
  kParseError = 4,
  kInvalidAttrValue = 5,
  kIllegalArgumentError = 6,
  kNumberOverflowError = 7,
  kInvalidCharFound = 8,
  kTruncatedCharFound = 9,
  kIndexOutOfBoundsError = 10,
  kPlatformApiFailed = 11,
  kUnsupportedError = 12,
  kBufferOverflowError = 13,
  kMemoryAllocationError = 14,
};

// The text of lastOperationStatus for a code; unknown codes read "errorCodeUnknown".
const char* statusName(int32_t code);
// No holder counts as a failure.
bool isFailure(const int32_t* status);
// Keeps the worse of the current code and code: a failure never gives way to a warning.
void mergeStatus(int32_t* status, int32_t code);

struct LocaleSpan {
  static constexpr uint32_t kAbsent = 0xFFFFFFFFu;
  uint32_t start = kAbsent;
  uint32_t length = 0;
  bool present() const { return start != kAbsent; }
};

enum class LocaleComponent : int {
  Whole = 0,
  Language = 1,
  Script = 2,
  LikelyScript = 3,
  Region = 4,
  LikelyRegion = 5,
  Variant = 6,
};

// Character orientation of a locale's script.
enum : int { kLeftToRight = 1, kRightToLeft = 2, kTopToBottom = 4 };

class LocaleIdRecord {
 public:
  static constexpr size_t kTextSize = 200;

  // Parses id (null stands for "i-default"); an id that does not fit 200 bytes with its NUL becomes "".
  static std::unique_ptr<LocaleIdRecord> create(const char* id, int32_t* status);
  // A copy with its own platform locale; cloning null gives an "i-default" record.
  static std::unique_ptr<LocaleIdRecord> clone(const LocaleIdRecord* record, int32_t* status);

  // Writes the component with its NUL and returns the bytes written; capacity 0 asks for the size needed.
  static size_t getComponent(const LocaleIdRecord* record, int kind, char* buffer, size_t capacity, int32_t* status);
  static size_t scriptWithFallback(const LocaleIdRecord* record, char* buffer, size_t capacity, int32_t* status);
  static size_t regionWithFallback(const LocaleIdRecord* record, char* buffer, size_t capacity, int32_t* status);
  static int countKeywords(const LocaleIdRecord* record, int32_t* status);
  static size_t getKeyword(const LocaleIdRecord* record, int index, char* buffer, size_t capacity, int32_t* status);
  static size_t getKeywordValue(const LocaleIdRecord* record, const char* name, char* buffer, size_t capacity,
                                int32_t* status);
  static int characterOrientation(const LocaleIdRecord* record, int32_t* status);

  // Conveniences over the calls above for callers holding a record.
  std::string text() const { return text_; }
  std::string component(LocaleComponent kind) const;
  std::string scriptOrLikely() const;
  std::string regionOrLikely() const;
  bool hasKeywords() const { return keywords_.present(); }
  // The value of keyword name, or nothing when the record has no such keyword.
  std::optional<std::string> keywordValue(const std::string& name) const;
  // Offset of the "@" that starts the keywords, or npos.
  size_t keywordsOffset() const;

  // The platform locale the record was resolved to (an identifier the platform's locale services take).
  const std::optional<std::string>& platformLocale() const { return platformLocale_; }
  void setPlatformLocale(std::optional<std::string> id) { platformLocale_ = std::move(id); }

 private:
  struct Token {
    char separator = 0;  // 0 for none, else '-', ';', '=' or '@'
    uint32_t start = 0;
    uint32_t length = 0;
    int first = 0;  // 1 letter, 2 digit
    int rest = 0;   // union of the classes of the other characters
  };

  // Reads the token at pos; rewrites "," to ";" and "_" to "-" when rewrite is set. Returns the position after
  // it, or -1 when no token starts there.
  int nextToken(int pos, Token& token, bool rewrite);
  int scanToken(int pos, Token& token) const { return const_cast<LocaleIdRecord*>(this)->nextToken(pos, token, false); }
  void parse();
  void fillLikely();
  std::string spanText(const LocaleSpan& span) const;

  char text_[kTextSize] = {};
  char likelyScript_[6] = {};
  char likelyRegion_[4] = {};
  LocaleSpan language_, script_, region_, variant_, keywords_;
  std::optional<std::string> platformLocale_;
};

}  // namespace qz::services
