// The knowledge wiki's records: its state file wiki/state.json (`WikiState`, pretty), the
// language model's answers of the plan and write steps of a day's ingest (read only), and
// the results of the wiki commands (written only, compact).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"
#include "support/result.h"

namespace quorbel::records {

struct WikiState {
  std::vector<std::string> processed_dates;  // "%Y-%m-%d", ascending

  static constexpr std::string_view record_name = "WikiState";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("processed_dates", &WikiState::processed_dates)};
  }
  bool operator==(const WikiState&) const = default;
};

struct PlannedPage {
  std::string slug;
  std::string title;
  std::string type;

  static constexpr std::string_view record_name = "PlannedPage";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("slug", &PlannedPage::slug), defaulted("title", &PlannedPage::title),
                      defaulted("type", &PlannedPage::type)};
  }
  bool operator==(const PlannedPage&) const = default;
};

struct PlanResponse {
  std::vector<std::string> read_slugs;
  std::vector<PlannedPage> new_pages;
  bool skip = false;

  static constexpr std::string_view record_name = "PlanResponse";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{defaulted("read_slugs", &PlanResponse::read_slugs),
                      defaulted("new_pages", &PlanResponse::new_pages),
                      defaulted("skip", &PlanResponse::skip)};
  }
  bool operator==(const PlanResponse&) const = default;
};

struct WrittenPage {
  std::string slug;
  std::string title;
  std::string type;
  std::vector<std::string> tags;
  std::string summary;
  std::string body;  // Markdown with [[slug]] links

  static constexpr std::string_view record_name = "WrittenPage";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{
        required("slug", &WrittenPage::slug),        required("title", &WrittenPage::title),
        defaulted("type", &WrittenPage::type),       defaulted("tags", &WrittenPage::tags),
        defaulted("summary", &WrittenPage::summary), required("body", &WrittenPage::body)};
  }
  bool operator==(const WrittenPage&) const = default;
};

struct WriteResponse {
  std::vector<WrittenPage> pages;
  std::string log_entry;

  static constexpr std::string_view record_name = "WriteResponse";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{defaulted("pages", &WriteResponse::pages),
                      defaulted("log_entry", &WriteResponse::log_entry)};
  }
  bool operator==(const WriteResponse&) const = default;
};

struct WikiStatus {
  std::uint64_t pages = 0;
  std::vector<std::string> pending;   // newest first
  std::vector<std::string> log_tail;  // last line of wiki/log.md first

  static constexpr std::string_view record_name = "WikiStatus";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("pages", &WikiStatus::pages),
                      required("pending", &WikiStatus::pending),
                      required("log_tail", &WikiStatus::log_tail)};
  }
};

// A page as the page store holds it. The page file and the model call the page type
// "type"; here it is `kind`.
struct WikiPage {
  std::string slug;
  std::string title;
  std::string kind;
  std::vector<std::string> tags;
  std::string summary;
  std::vector<std::string> sources;  // days whose material went into the page
  std::string updated;               // the day whose ingest last wrote it
  std::string body;

  static constexpr std::string_view record_name = "WikiPage";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{
        required("slug", &WikiPage::slug),       required("title", &WikiPage::title),
        required("kind", &WikiPage::kind),       required("tags", &WikiPage::tags),
        required("summary", &WikiPage::summary), required("sources", &WikiPage::sources),
        required("updated", &WikiPage::updated), required("body", &WikiPage::body)};
  }
  bool operator==(const WikiPage&) const = default;
};

struct GraphNode {
  std::string slug;
  std::string title;
  std::string kind;
  std::vector<std::string> tags;
  std::uint64_t words = 0;
  std::uint64_t degree = 0;

  static constexpr std::string_view record_name = "GraphNode";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("slug", &GraphNode::slug),   required("title", &GraphNode::title),
                      required("kind", &GraphNode::kind),   required("tags", &GraphNode::tags),
                      required("words", &GraphNode::words), required("degree", &GraphNode::degree)};
  }
};

// An undirected link between two nodes, a < b.
struct GraphEdge {
  std::uint64_t a = 0;
  std::uint64_t b = 0;

  static constexpr std::string_view record_name = "GraphEdge";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("a", &GraphEdge::a), required("b", &GraphEdge::b)};
  }
};

struct WikiGraph {
  std::vector<GraphNode> nodes;  // in page-list order
  std::vector<GraphEdge> edges;  // order carries no meaning

  static constexpr std::string_view record_name = "WikiGraph";
  static constexpr auto record_fields() {
    using namespace fields;
    return std::tuple{required("nodes", &WikiGraph::nodes), required("edges", &WikiGraph::edges)};
  }
};

// The state in "<wiki_dir>/state.json"; a missing file, one that cannot be read as text
// and text that is not a `WikiState` all give an empty list. Never fails.
WikiState load_wiki_state(const std::filesystem::path& wiki_dir);

// Adds `day` to the processed days (kept sorted; a day already there leaves the list as
// read) and writes the whole state, pretty, on every call, creating the folder. A state
// file that exists but does not read is first moved aside as
// "state.json.corrupt-<now_unix_ms>"; when that fails nothing is written and the error
// is returned, as is a failure of the write itself.
Status mark_day_processed(const std::filesystem::path& wiki_dir, std::string_view day,
                          std::uint64_t now_unix_ms);

}  // namespace quorbel::records
