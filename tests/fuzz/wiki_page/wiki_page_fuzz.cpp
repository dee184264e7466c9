// A wiki page file read, written and read again gives the same page, except that CR in a
// front-matter value has become a space, and from then on the same text (list items
// that the unquoted list format cannot hold aside: only they may change). A page built
// from any values writes and reads back with the same body and one-line values: no value
// adds a key or ends the front matter. Slugs and link targets that normalize_slug gives
// are safe file names and normalise to themselves (a cut one less its last "-").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "wiki/wiki_pages.h"

namespace {

using namespace quorbel;

using quorbel::fuzz::check;

// The input's NUL-separated pieces, at most `n`; the last takes the rest.
std::vector<std::string> pieces(std::string_view input, std::size_t n) {
  std::vector<std::string> out;
  while (out.size() + 1 < n) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    out.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  out.emplace_back(input);
  out.resize(n);
  return out;
}

std::string one_line(std::string s) {
  for (char& ch : s) {
    if (ch == '\r' || ch == '\n') ch = ' ';
  }
  return s;
}

void check_slug(const std::string& slug) {
  check(wiki::is_safe_slug(slug));
  check(slug.size() <= 60 && !slug.empty());
  // The 60-byte cut comes after the ends are stripped, so only a cut slug ends in "-".
  std::string stripped = slug;
  if (slug.back() == '-') {
    check(slug.size() == 60);
    stripped.erase(stripped.find_last_not_of('-') + 1);
  }
  check(wiki::normalize_slug(slug) == stripped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as a page file.
  const wiki::WikiPage first = wiki::parse_wiki_page("fuzz-page", input);
  check(first.slug == "fuzz-page");
  const std::string text = wiki::render_wiki_page(first);
  wiki::WikiPage expected = first;
  expected.title = one_line(first.title);
  expected.kind = one_line(first.kind);
  expected.summary = one_line(first.summary);
  expected.updated = one_line(first.updated);
  for (auto& t : expected.tags) t = one_line(t);
  for (auto& s : expected.sources) s = one_line(s);
  const wiki::WikiPage again = wiki::parse_wiki_page("fuzz-page", text);
  // The list format has no quoting: an item with a comma, a bracket at an end or a
  // a CR or blank at an end reads back changed (and may change again on each
  // write); every other value is exact.
  bool plain_lists = true;
  for (const auto* list : {&expected.tags, &expected.sources}) {
    for (const std::string& item : *list) {
      plain_lists = plain_lists && item.find_first_of(",[]") == std::string::npos &&
                    item.front() != '#' && text::trim(item) == item;
    }
  }
  if (plain_lists) {
    check(again == expected);
    check(wiki::render_wiki_page(again) == text);
  }
  check(again.title == expected.title && again.kind == expected.kind &&
        again.summary == expected.summary && again.updated == expected.updated &&
        again.body == expected.body);

  // The input as a page's values.
  const std::vector<std::string> v = pieces(input, 6);
  wiki::WikiPage page;
  page.slug = wiki::normalize_slug(v[0]);
  page.title = v[0];
  page.kind = v[1];
  page.tags = {"fuzz"};
  page.summary = v[2];
  page.sources = {"2026-12-16"};
  page.updated = v[3];
  page.body = v[4] + "\n---\ntitle: " + v[5];
  const wiki::WikiPage back = wiki::parse_wiki_page(page.slug, wiki::render_wiki_page(page));
  check(back.body == text::trim(page.body));
  const std::string title = text::trim(one_line(page.title));
  if (!title.empty()) check(back.title == title);
  check(back.kind == text::trim(one_line(page.kind)));
  check(back.summary == text::trim(one_line(page.summary)));
  check(back.updated == text::trim(one_line(page.updated)));
  check(back.tags == page.tags && back.sources == page.sources);

  check_slug(page.slug);
  for (const std::string& link : wiki::extract_wiki_links(input)) check_slug(link);
  return 0;
}
