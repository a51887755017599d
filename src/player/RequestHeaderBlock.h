#pragma once
// Header text of a request as one block: the content type made a header
// line, or the custom header lines after it, and the test for simple
// headers that decides whether custom headers need a policy check. The
// networking layer's streams build on the same rules.

#include <string>

namespace qz {

class RequestHeaderBlock {
 public:
  /// Kinds of block made from a text.
  enum Kind : int {
    kText = 0,         ///< the text as it is
    kContentType = 1,  ///< "Content-Type: " and the text
    kAfterFirstLine = 2,  ///< what follows the text's first line
  };
  /// Null or empty text (and unknown kinds) give no text. Blocks of the
  /// first two kinds end with a line break.
  RequestHeaderBlock(const char* text, int kind);

  bool hasText() const { return hasText_; }
  const std::string& text() const { return text_; }
  /// True for no text or an empty one, and when every line is an Accept,
  /// Accept-Language, Content-Language or application-id header, or a
  /// Content-Type of a form, a multipart form or plain text (`multipart`
  /// is set when the simple block holds a multipart form).
  bool isSimple(bool* multipart = nullptr) const;

 private:
  std::string text_;
  bool hasText_ = false;
};

}  // namespace qz
