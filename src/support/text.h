// Unicode text in UTF-8: lower-casing, the character properties the word statistics
// tokenise by, white-space trimming, and UTF-8 decoding, checking and repair.
// ASCII text takes fast paths; everything else goes to the system's Unicode library,
// which only text.cpp sees.
//
// Thread-safe: every function is pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbel::text {

// Full Unicode lower-casing with the root locale (language-neutral: "İ" becomes "i̇",
// a final "Σ" becomes "ς"). Bytes that are not well-formed UTF-8 are kept as they are.
std::string to_lower(std::string_view utf8);

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// A number character: general category Nd, Nl or No ("7", "Ⅻ", "½", "²").
bool is_numeric(char32_t c);
// The Unicode White_Space property.
bool is_white_space(char32_t c);

inline constexpr char32_t kReplacement = U'\uFFFD';

// One decoded character: its code point (U+FFFD for an ill-formed sequence), where it
// starts and how many bytes it takes.
struct CodePoint {
  char32_t value = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Decodes the character that starts at `offset` (< text.size()). An ill-formed
// sequence yields U+FFFD over its maximal subpart (the longest prefix of a well-formed
// sequence, at least one byte), as Unicode and the WHATWG decoder prescribe.
CodePoint decode_at(std::string_view text, std::size_t offset);

// The characters of a UTF-8 text in order, for range-for:
//   for (text::CodePoint cp : text::CodePoints(s)) ...
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using value_type = CodePoint;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t offset) : text_(text) { load(offset); }
    const CodePoint& operator*() const { return current_; }
    const CodePoint* operator->() const { return &current_; }
    iterator& operator++() {
      load(current_.offset + current_.length);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const {
      return current_.offset == other.current_.offset;
    }

   private:
    void load(std::size_t offset) {
      if (offset >= text_.size()) {
        current_ = CodePoint{0, offset, 0};
      } else if (const auto b = static_cast<unsigned char>(text_[offset]); b < 0x80) {
        current_ = CodePoint{b, offset, 1};  // inline: most text is ASCII
      } else {
        current_ = decode_at(text_, offset);
      }
    }
    std::string_view text_;
    CodePoint current_;
  };

  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

// Number of characters (ill-formed sequences count as one U+FFFD each).
std::size_t code_point_count(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Character boundaries by byte offset, for cutting text without splitting a character.
// A boundary is any offset whose byte is not a UTF-8 continuation byte (10xxxxxx), and
// the text's end. Offsets past the end count as the end.
// The last boundary at or before `offset`: cutting there keeps at most `offset` bytes.
std::size_t boundary_at_or_before(std::string_view utf8, std::size_t offset);
// The first boundary at or after `offset`: a character that straddles it stays whole.
std::size_t boundary_at_or_after(std::string_view utf8, std::size_t offset);
// The first `n` characters (not bytes); the whole text when it has no more.
std::string_view first_code_points(std::string_view utf8, std::size_t n);
// The text without a well-formed beginning of a character whose remaining bytes are
// missing at its end (a read that stopped inside a character).
std::string_view without_cut_tail(std::string_view utf8);

// Maximal runs of characters outside White_Space.
std::size_t word_count(std::string_view utf8);

// Length of the well-formed sequence starting at `bytes[0]` (bytes not empty), or 0 when
// it is ill-formed; `*invalid_len` then gets the length of its maximal subpart (at least
// 1), which one U+FFFD stands for.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t* invalid_len);

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal subpart;
// well-formed text comes back unchanged.
std::string repair_utf8(std::string_view bytes);

// The text without White_Space characters at either end.
std::string trim(std::string_view utf8);
// The same, as a view into `utf8`.
std::string_view trim_view(std::string_view utf8);
// A view without spaces and tabs at either end (the blanks of header lines and filters).
std::string_view trim_blanks(std::string_view s);

// UTF-16 form of the text; ill-formed sequences become U+FFFD.
std::u16string to_utf16(std::string_view utf8);

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value above U+10FFFF).
void append_utf8(std::string& out, char32_t c);

}  // namespace quorbel::text
