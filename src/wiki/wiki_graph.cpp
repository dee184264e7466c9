#include "wiki/wiki_graph.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "state/app_state.h"
#include "support/text.h"
#include "wiki/wiki_pages.h"

namespace quorbel::wiki {

WikiGraph build_wiki_graph(const std::vector<WikiPage>& pages) {
  const std::uint64_t count = pages.size();
  std::unordered_map<std::string_view, std::uint64_t> position;
  position.reserve(pages.size());
  for (std::uint64_t i = 0; i < count; ++i) position.insert_or_assign(pages[i].slug, i);

  WikiGraph graph;
  std::unordered_set<std::uint64_t> seen;  // a * count + b of every edge kept
  for (std::uint64_t i = 0; i < count; ++i) {
    for (const std::string& link : extract_wiki_links(pages[i].body)) {
      const auto found = position.find(link);
      if (found == position.end() || found->second == i) continue;
      const std::uint64_t a = std::min(i, found->second);
      const std::uint64_t b = std::max(i, found->second);
      if (seen.insert(a * count + b).second) graph.edges.push_back({a, b});
    }
  }

  graph.nodes.reserve(pages.size());
  for (const WikiPage& p : pages) {
    graph.nodes.push_back({p.slug, p.title, p.kind, p.tags, text::word_count(p.body), 0});
  }
  for (const auto& e : graph.edges) {
    ++graph.nodes[e.a].degree;
    ++graph.nodes[e.b].degree;
  }
  return graph;
}

WikiGraph cmd_wiki_graph(state::AppState& state) {
  return build_wiki_graph(list_wiki_pages(wiki_dir_for(state.settings_path)));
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
