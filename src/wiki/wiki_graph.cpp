#include "wiki/wiki_graph.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "state/app_state.h"
#include "support/open_file.h"
#include "support/text.h"
#include "wiki/wiki_pages.h"

namespace quorbel::wiki {

namespace {

namespace fs = std::filesystem;

// What the graph takes from one page: its node, degree not yet counted, and its links.
struct GraphPage {
  records::GraphNode node;
  std::vector<std::string> links;
};

GraphPage graph_page(const WikiPage& p) {
  return {{p.slug, p.title, p.kind, p.tags, text::word_count(p.body), 0},
          extract_wiki_links(p.body)};
}

// The graph of pages in list order.
WikiGraph graph_of(const std::vector<const GraphPage*>& pages) {
  const std::uint64_t count = pages.size();
  std::unordered_map<std::string_view, std::uint64_t> position;
  position.reserve(pages.size());
  for (std::uint64_t i = 0; i < count; ++i) position.insert_or_assign(pages[i]->node.slug, i);

  WikiGraph graph;
  std::unordered_set<std::uint64_t> seen;  // a * count + b of every edge kept
  for (std::uint64_t i = 0; i < count; ++i) {
    for (const std::string& link : pages[i]->links) {
      const auto found = position.find(link);
      if (found == position.end() || found->second == i) continue;
      const std::uint64_t a = std::min(i, found->second);
      const std::uint64_t b = std::max(i, found->second);
      if (seen.insert(a * count + b).second) graph.edges.push_back({a, b});
    }
  }

  graph.nodes.reserve(pages.size());
  for (const GraphPage* p : pages) graph.nodes.push_back(p->node);
  for (const auto& e : graph.edges) {
    ++graph.nodes[e.a].degree;
    ++graph.nodes[e.b].degree;
  }
  return graph;
}

// One page file as last read. A page is saved by renaming a new file over the old one, so
// the inode changes with every save; size and change time catch writes in place.
struct KnownFile {
  std::uint64_t size = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t id = 0;
  std::optional<GraphPage> page;  // none: the listing passes the file over
};

// What the graph took from each page file of a wiki folder, by slug, for the life of the
// process: the nodes and links only, never the bodies. Calls take turns.
struct GraphCache {
  std::mutex mu;
  std::map<fs::path, std::unordered_map<std::string, KnownFile>> folders;  // guarded by mu
};

GraphCache& graph_cache() {
  static GraphCache cache;
  return cache;
}

}  // namespace

WikiGraph build_wiki_graph(const std::vector<WikiPage>& pages) {
  std::vector<GraphPage> parts;
  parts.reserve(pages.size());
  for (const WikiPage& p : pages) parts.push_back(graph_page(p));
  std::vector<const GraphPage*> list;
  list.reserve(parts.size());
  for (const GraphPage& p : parts) list.push_back(&p);
  return graph_of(list);
}

WikiGraph wiki_graph(const fs::path& wiki_dir) {
  GraphCache& cache = graph_cache();
  std::lock_guard lock(cache.mu);
  auto& known = cache.folders[wiki_dir];
  std::unordered_map<std::string, KnownFile> fresh;
  for (const PageFile& file : list_page_files(wiki_dir)) {
    // Looked at before the read: a file that changes in between is read again next time.
    const FileStatus status = status_of(file.path);
    // Not a regular file (gone, a link to nothing, a pipe): the listing passes it over.
    if (status.kind != FileKind::Regular) continue;
    auto old = known.find(file.slug);
    if (old != known.end() && old->second.size == status.size &&
        old->second.changed_ns == status.changed_ns && old->second.id == status.id) {
      fresh.emplace(file.slug, std::move(old->second));
      continue;
    }
    KnownFile entry{status.size, status.changed_ns, status.id, std::nullopt};
    if (auto page = read_page_file(file)) entry.page = graph_page(*page);
    fresh.emplace(file.slug, std::move(entry));
  }
  known = std::move(fresh);

  std::vector<const GraphPage*> pages;
  pages.reserve(known.size());
  for (const auto& [slug, file] : known) {
    if (file.page) pages.push_back(&*file.page);
  }
  std::sort(pages.begin(), pages.end(),
            [](const GraphPage* a, const GraphPage* b) { return a->node.slug < b->node.slug; });
  return graph_of(pages);
}

WikiGraph cmd_wiki_graph(state::AppState& state) {
  return wiki_graph(wiki_dir_for(state.settings_path));
}

Result<WikiPage> cmd_wiki_page(state::AppState& state, std::string_view slug) {
  auto page = find_wiki_page(wiki_dir_for(state.settings_path), slug);
  if (!page) return error(std::string(kPageNotFound));
  return std::move(*page);
}

Status cmd_wiki_delete_page(state::AppState& state, std::string_view slug) {
  return delete_wiki_page(wiki_dir_for(state.settings_path), slug);
}

}  // namespace quorbel::wiki
