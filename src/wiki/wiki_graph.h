// What the Mind Map view reads of the wiki: every page as a node with the links between
// pages as undirected edges, one page by its slug, and deleting a page. Each call sees
// the page files as they are at that moment; the graph rereads only the files that changed
// since its last call.
//
// Threads: any thread; the commands may run while an ingest writes. The delete takes the
// page's lock, not the ingest lock, so it never waits behind the model calls of an ingest.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "records/wiki_records.h"
#include "support/result.h"

namespace quorbel::state {
class AppState;
}

namespace quorbel::wiki {

using records::WikiGraph;
using records::WikiPage;

inline constexpr std::string_view kPageNotFound = "page not found";

// One node per page in list order; one edge per pair of distinct pages joined by at least
// one link, a < b, in no set order. Links to missing pages and to the page itself count
// for nothing. Linear in pages plus links.
WikiGraph build_wiki_graph(const std::vector<WikiPage>& pages);

// build_wiki_graph(list_wiki_pages(wiki_dir)), reading only the page files whose size,
// change time or inode changed since the last call over that folder; what it keeps of
// each page is its node and links.
WikiGraph wiki_graph(const std::filesystem::path& wiki_dir);

// wiki_graph of the application's wiki folder.
WikiGraph cmd_wiki_graph(state::AppState& state);

// The page the argument names (a listed slug as it stands, else its normalised form), or
// "page not found".
Result<WikiPage> cmd_wiki_page(state::AppState& state, std::string_view slug);

// delete_wiki_page in the application's wiki folder.
Status cmd_wiki_delete_page(state::AppState& state, std::string_view slug);

}  // namespace quorbel::wiki
