#include "wiki/wiki_pages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "records/data_file.h"
#include "records/settings.h"
#include "support/atomic_file.h"
#include "support/open_file.h"
#include "support/text.h"

namespace quorbel::wiki {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtension = ".md";
constexpr std::size_t kSlugLimit = 60;
constexpr std::size_t kLinkTargetLimit = 100;  // bytes; a target this long is skipped

fs::path pages_dir(const fs::path& wiki_dir) { return wiki_dir / "pages"; }

fs::path page_path(const fs::path& wiki_dir, std::string_view slug) {
  std::string name(slug);
  name += kExtension;
  return pages_dir(wiki_dir) / path_from_utf8(name);
}

// The whole file, or none when it cannot be read as a regular page file (support's
// data-file read: a FIFO or device of a page's name is passed over, never waited on).
std::optional<std::string> read_whole(const fs::path& path) {
  auto bytes = read_file_if_exists(path, kMarkdownFileLimit);
  if (!bytes.ok() || !bytes->has_value()) return std::nullopt;
  return std::move(**bytes);
}

// The value with every "[" and "]" at either end removed, split at ",", each piece
// trimmed; tags also lose their leading "#". Empty pieces are dropped.
std::vector<std::string> list_value(std::string_view value, bool tags) {
  while (!value.empty() && (value.front() == '[' || value.front() == ']')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '[' || value.back() == ']')) value.remove_suffix(1);
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = value.find(',', from);
    std::string_view piece = text::trim_view(value.substr(
        from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (tags) {
      while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
    }
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return out;
}

void apply_front_matter(std::string_view front, WikiPage& page) {
  std::size_t from = 0;
  while (from <= front.size()) {
    const std::size_t lf = front.find('\n', from);
    std::string_view line =
        front.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      const std::string_view key = text::trim_view(line.substr(0, colon));
      const std::string_view value = text::trim_view(line.substr(colon + 1));
      if (key == "title") {
        page.title = value;
      } else if (key == "type") {
        page.kind = value;
      } else if (key == "tags") {
        page.tags = list_value(value, true);
      } else if (key == "summary") {
        page.summary = value;
      } else if (key == "updated") {
        page.updated = value;
      } else if (key == "sources") {
        page.sources = list_value(value, false);
      }
    }
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
}

// A front-matter value on one line: a model's text must not be able to add keys.
std::string one_line(std::string_view value) {
  std::string out(value);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

std::string joined_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += one_line(items[i]);
  }
  out += "]";
  return out;
}

char32_t folded_letter(char32_t c) {
  switch (c) {
    case U'\u0105': return U'a';
    case U'\u010D': return U'c';
    case U'\u0119': return U'e';
    case U'\u0117': return U'e';
    case U'\u012F': return U'i';
    case U'\u0161': return U's';
    case U'\u0173': return U'u';
    case U'\u016B': return U'u';
    case U'\u017E': return U'z';
    default: return 0;
  }
}

bool page_file_name(std::string_view name) {
  return name.size() > kExtension.size() && name.ends_with(kExtension) && text::is_valid_utf8(name);
}

}  // namespace

fs::path wiki_dir_for(const fs::path& settings_path) {
  return beside_settings(settings_path, "wiki");
}

WikiPage parse_wiki_page(std::string_view slug, std::string_view text) {
  WikiPage page;
  page.slug = slug;
  page.kind = "concept";
  std::string_view body = text;
  if (text.starts_with("---")) {
    const std::string_view rest = text.substr(3);
    if (const std::size_t close = rest.find("\n---"); close != std::string_view::npos) {
      apply_front_matter(rest.substr(0, close), page);
      body = rest.substr(close + 4);
    } else {
      body = rest;
    }
  }
  page.body = text::trim(body);
  if (page.title.empty()) {
    page.title = page.slug;
    std::replace(page.title.begin(), page.title.end(), '-', ' ');
  }
  return page;
}

std::string render_wiki_page(const WikiPage& page) {
  std::string out;
  out.reserve(page.body.size() + 256);
  out += "---\ntitle: ";
  out += one_line(page.title);
  out += "\ntype: ";
  out += one_line(page.kind);
  out += "\ntags: ";
  out += joined_list(page.tags);
  out += "\nsummary: ";
  out += one_line(page.summary);
  out += "\nupdated: ";
  out += one_line(page.updated);
  out += "\nsources: ";
  out += joined_list(page.sources);
  out += "\n---\n\n";
  out += text::trim_view(page.body);
  out += "\n";
  return out;
}

std::vector<PageFile> list_page_files(const fs::path& wiki_dir) {
  std::vector<PageFile> files;
  std::error_code ec;
  fs::directory_iterator it(pages_dir(wiki_dir), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The name's bytes as the file system has them (UTF-8 from Windows' UTF-16): one that
    // is not UTF-8 is no page's.
    const std::u8string name8 = it->path().filename().u8string();
    const std::string name(name8.begin(), name8.end());
    if (!page_file_name(name)) continue;
    files.push_back({name.substr(0, name.size() - kExtension.size()), it->path()});
  }
  return files;
}

std::optional<WikiPage> read_page_file(const PageFile& file) {
  auto content = read_whole(file.path);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  return parse_wiki_page(file.slug, *content);
}

std::vector<WikiPage> list_wiki_pages(const fs::path& wiki_dir) {
  std::vector<WikiPage> pages;
  for (const PageFile& file : list_page_files(wiki_dir)) {
    if (auto page = read_page_file(file)) pages.push_back(std::move(*page));
  }
  std::sort(pages.begin(), pages.end(),
            [](const WikiPage& a, const WikiPage& b) { return a.slug < b.slug; });
  return pages;
}

namespace {

// Whether the folder holds `file` under that very name. A file system that ignores case
// (Windows', or a Linux folder that folds it) opens "Zed.md" for "zed.md" too, a file the
// listing has as another page.
bool named_exactly(const fs::path& file) {
  const fs::path name = file.filename();
  std::error_code ec;
  fs::directory_iterator it(file.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == name) return true;
  }
  return false;
}

// The page of that slug as the listing would give it: its file is readable and UTF-8, and
// its name is one the listing takes.
std::optional<WikiPage> read_listed_page(const fs::path& wiki_dir, std::string_view slug) {
  if (slug.empty() || slug.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string name(slug);
  name += kExtension;
  if (!page_file_name(name)) return std::nullopt;
  // A name the listing can hold is one file name of the folder's: one holding a separator
  // or a drive of the system's ("\\" and "C:" on Windows) would lead elsewhere.
  const fs::path file = path_from_utf8(name);
  if (file != file.filename()) return std::nullopt;
  const fs::path path = pages_dir(wiki_dir) / file;
  auto content = read_whole(path);
  if (!content || !text::is_valid_utf8(*content) || !named_exactly(path)) return std::nullopt;
  return parse_wiki_page(slug, *content);
}

}  // namespace

std::optional<WikiPage> find_wiki_page(const fs::path& wiki_dir, std::string_view text) {
  if (auto page = read_listed_page(wiki_dir, text)) return page;
  const std::string normal = normalize_slug(text);
  if (normal == text) return std::nullopt;
  return read_listed_page(wiki_dir, normal);
}

bool is_safe_slug(std::string_view slug) {
  return !slug.empty() && slug != "." && slug != ".." &&
         slug.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

// Writes the page under its lock, the one its delete takes too. With `only_if_there` a
// page whose file is gone is left gone (false); the look and the write cannot have a
// delete between them.
Result<bool> write_page_locked(const fs::path& wiki_dir, const WikiPage& page, bool only_if_there) {
  if (!is_safe_slug(page.slug)) return error("invalid page slug");
  const fs::path path = page_path(wiki_dir, page.slug);
  auto lock = lock_file(path);
  // A page file the listing cannot read was invisible to whoever wrote this page, so it
  // may hold text the new page lacks: it is kept beside it, not replaced. One whose read
  // failed is not touched, and the write is refused.
  records::DataFileFound found;
  const FileStatus status = status_of_entry(path);
  if (status.kind == FileKind::Regular) {
    found = records::read_data_file_text(path, kMarkdownFileLimit);
  } else if (status.kind == FileKind::Missing && only_if_there) {
    return false;
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  Status written = records::replace_data_file(path, render_wiki_page(page), found,
                                              now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms));
  if (!written) return written.error();
  return true;
}

}  // namespace

Status write_wiki_page(const fs::path& wiki_dir, const WikiPage& page) {
  auto written = write_page_locked(wiki_dir, page, false);
  if (!written) return written.error();
  return ok_status();
}

Result<bool> update_wiki_page(const fs::path& wiki_dir, const WikiPage& page) {
  return write_page_locked(wiki_dir, page, true);
}

std::string resolve_slug(const std::vector<WikiPage>& pages, std::string_view text) {
  for (const WikiPage& p : pages) {
    if (p.slug == text) return p.slug;
  }
  return normalize_slug(text);
}

Status delete_wiki_page(const fs::path& wiki_dir, std::string_view slug) {
  const std::string target =
      read_listed_page(wiki_dir, slug) ? std::string(slug) : normalize_slug(slug);
  const fs::path file = page_path(wiki_dir, target);
  // The lock of the page's writes: an ingest that looks whether the page is still there
  // before it writes sees the delete either wholly before or wholly after.
  auto lock = lock_file(file);
  const int err = named_exactly(file) ? remove_file(file) : ENOENT;
  if (err == 0) return ok_status();
  if (err != ENOENT) return error(os_error_text(err));
  // Something by the caller's own text that is no page (a file that does not read as
  // one) must not be reported as deleted.
  if (target != slug && is_safe_slug(slug)) {
    if (status_of_entry(page_path(wiki_dir, slug)).kind != FileKind::Missing) {
      return error("page not found");
    }
  }
  return ok_status();
}

std::string normalize_slug(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (const text::CodePoint cp : text::CodePoints(text::trim_view(input))) {
    char32_t c = cp.value;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      out += static_cast<char>(c);
    } else if (c == U'-' || c == U'_' || text::is_white_space(c)) {
      if (!out.ends_with('-')) out += '-';
    } else if (const char32_t folded = folded_letter(c); folded != 0) {
      out += static_cast<char>(folded);
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "page";
  out = out.substr(first, out.find_last_not_of('-') - first + 1);
  if (out.size() > kSlugLimit) out.resize(kSlugLimit);
  return out;
}

std::vector<std::string> extract_wiki_links(std::string_view body) {
  std::vector<std::string> links;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = body.find("[[", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = body.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view inner = body.substr(open + 2, close - open - 2);
    inner = text::trim_view(inner.substr(0, inner.find('|')));
    if (!inner.empty() && inner.size() < kLinkTargetLimit) links.push_back(normalize_slug(inner));
    pos = close + 2;
  }
  return links;
}

}  // namespace quorbel::wiki
