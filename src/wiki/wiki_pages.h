// The wiki's pages: one Markdown file "pages/<slug>.md" per page in the wiki folder, each
// opened by a small front matter (title, type, tags, summary, updated, sources). Also
// the two text rules every part of the wiki shares: how any text becomes a page name
// (`normalize_slug`) and how a body links to other pages (`extract_wiki_links`).
//
// Nothing is cached: every call reads or writes the files afresh; finding or deleting one
// page reads only that page's file. Pages are written to a
// temporary file beside them and renamed, so a listing never sees half a page.
//
// Threads: every function may be called from any thread. A page's writes and its delete
// take that page file's lock_file, so each sees the other wholly before or after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/wiki_records.h"
#include "support/result.h"

namespace quorbel::wiki {

using records::WikiPage;

// "<data folder>/wiki", the data folder being the folder of settings.json; the relative
// "wiki" when the settings path has no folder.
std::filesystem::path wiki_dir_for(const std::filesystem::path& settings_path);

// Every readable page of "<wiki_dir>/pages", sorted by slug (bytewise). Files whose name
// does not end in ".md" (exactly, lower case), whose name or content is not UTF-8, and
// entries that cannot be read are left out. Never fails.
std::vector<WikiPage> list_wiki_pages(const std::filesystem::path& wiki_dir);

// One file list_wiki_pages looks at: the slug its name gives and its path.
struct PageFile {
  std::string slug;
  std::filesystem::path path;
};
// The files list_wiki_pages looks at, in the folder's order, none of them read.
std::vector<PageFile> list_page_files(const std::filesystem::path& wiki_dir);
// The page in that file as list_wiki_pages takes it; none when the listing passes it over.
std::optional<WikiPage> read_page_file(const PageFile& file);

// The page a file's text gives, with `slug` as its name.
WikiPage parse_wiki_page(std::string_view slug, std::string_view text);

// The file text of a page. CR and LF in front-matter values become spaces, so no value
// can add a line of its own.
std::string render_wiki_page(const WikiPage& page);

// False for a slug that cannot safely name a file: empty, ".", "..", or holding "/",
// "\" or NUL. Every slug `normalize_slug` gives passes.
bool is_safe_slug(std::string_view slug);

// Writes "pages/<page.slug>.md" whole, creating the folders. An unsafe slug is refused
// before anything is touched; a page file there that does not read (not UTF-8) is first
// moved aside as "<slug>.md.corrupt-<unix_ms>".
Status write_wiki_page(const std::filesystem::path& wiki_dir, const WikiPage& page);

// write_wiki_page for a page the caller read before, only while its file is still there:
// a page deleted since it was read stays deleted. True when written, false when the file
// was gone.
Result<bool> update_wiki_page(const std::filesystem::path& wiki_dir, const WikiPage& page);

// The slug a caller's text names among `pages`: the text itself when a listed page has
// exactly that slug, else its normalised form.
std::string resolve_slug(const std::vector<WikiPage>& pages, std::string_view text);

// The page a caller's text names, as resolve_slug over the listing would find it, reading
// at most two page files: the one by the text itself, then the one by its normalised
// form. None when neither is a listed page.
std::optional<WikiPage> find_wiki_page(const std::filesystem::path& wiki_dir,
                                       std::string_view text);

// Removes the page the text names (see resolve_slug). A page that is not there is
// success only when no file by the text itself is there either; a folder by that name
// is an error. Errors carry the system's text.
Status delete_wiki_page(const std::filesystem::path& wiki_dir, std::string_view slug);

// Lower-case ASCII letters, digits and single "-" between them, at most 60 characters;
// "page" when nothing is left. Nine Lithuanian lower-case letters fold to ASCII; every
// other character is dropped.
std::string normalize_slug(std::string_view text);

// The normalised targets of the body's "[[target]]" and "[[target|label]]" links, in
// order, duplicates kept. Targets that are empty or 100 bytes and longer are skipped; an
// unclosed "[[" ends the scan.
std::vector<std::string> extract_wiki_links(std::string_view body);

}  // namespace quorbel::wiki
