// The page listing beside reading the same files whole with std::ifstream (the
// yardstick: the listing also checks and parses every page), and the graph at 1,000,
// 2,000 and 4,000 pages of ten links each, to show it grows linearly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wiki/wiki_graph.h"
#include "wiki/wiki_pages.h"

namespace {

namespace fs = std::filesystem;
using quorbel::wiki::WikiPage;

// Used for page names and link targets alike, so links resolve. Numbers are not padded: "page-10"
// sorts before "page-2".
std::string slug_of(int i) { return "page-" + std::to_string(i); }

// A page body of about `bytes` bytes with ten links to other pages of `count`.
std::string body(int i, int count, std::size_t bytes) {
  std::string out;
  // Targets step by 13 and wrap at `count`: page 0 of 1,000 links to 13, 26 and on to 130. The ten
  // are distinct at the page counts used here.
  for (int k = 1; k <= 10; ++k) out += "See [[" + slug_of((i * 7 + k * 13) % count) + "]]. ";
  while (out.size() < bytes) out += "Some words about the topic of this page. ";
  // Cuts to the exact size. Ten links take at most 190 bytes, so the sizes used, 600 and 1,900,
  // lose none of them.
  out.resize(bytes);
  return out;
}

// The values are given by position, so they must stay in the order of WikiPage's fields.
WikiPage make_page(int i, int count, std::size_t bytes) {
  return WikiPage{
      slug_of(i),   "Page " + std::to_string(i), "concept", {"a", "b"}, "A summary", {"2025-03-01"},
      "2025-03-01", body(i, count, bytes)};
}

// Owns a temporary folder of 1,000 pages for its lifetime. The process id in the name keeps
// benchmark processes running at once apart.
class Wiki1000 {
 public:
  Wiki1000() {
    dir_ = fs::temp_directory_path() / ("wiki_bench_" + std::to_string(::getpid()));
    for (int i = 0; i < 1000; ++i)
      (void)quorbel::wiki::write_wiki_page(dir_, make_page(i, 1000, 1900));
  }
  ~Wiki1000() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Built on the first call and shared by both file benchmarks, which call it before their timed
// loops. The folder is removed at normal exit; a run that is killed leaves it behind.
const Wiki1000& wiki1000() {
  static Wiki1000 wiki;
  return wiki;
}

void BM_list_wiki_pages(benchmark::State& state) {
  const auto& dir = wiki1000().dir();
  for (auto _ : state) {
    auto pages = quorbel::wiki::list_wiki_pages(dir);
    benchmark::DoNotOptimize(pages);
  }
}
BENCHMARK(BM_list_wiki_pages)->Unit(benchmark::kMillisecond);

void BM_ifstream_read_all(benchmark::State& state) {
  // Points at the folder of page files itself, because directory_iterator does not descend into
  // subfolders.
  const auto pages_dir = wiki1000().dir() / "pages";
  for (auto _ : state) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(pages_dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_ifstream_read_all)->Unit(benchmark::kMillisecond);

void BM_build_wiki_graph(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<WikiPage> pages;
  for (int i = 0; i < count; ++i) pages.push_back(make_page(i, count, 600));
  // Orders by slug as text, not by number, and outside the timed loop, so the sort does not count
  // towards the graph's time.
  std::sort(pages.begin(), pages.end(),
            [](const WikiPage& a, const WikiPage& b) { return a.slug < b.slug; });
  for (auto _ : state) {
    auto graph = quorbel::wiki::build_wiki_graph(pages);
    benchmark::DoNotOptimize(graph);
  }
  // Gives the page count to the linear fit requested below; with linear growth, 4,000 pages take
  // about four times as long as 1,000.
  state.SetComplexityN(count);
}
BENCHMARK(BM_build_wiki_graph)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
