/*
 * Carries one day through two model calls, plan and write, and stores the result. A single
 * snapshot of the wiki feeds the catalog, the pages shown to the model and the merging of sources.
 * Model output is normalised, trimmed and capped before it is stored. On the written path the log
 * line and then the processed mark come last, so an earlier error leaves the day pending.
 */
#include "wiki/ingest_day.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "support/text.h"
#include "wiki/wiki_pages.h"
#include "wiki/wiki_state.h"

namespace quorbel::wiki {
namespace {

// The 8 in the text repeats kReadSlugLimit, past which ingest_day ignores slugs; change the two
// together.
constexpr std::string_view kPlanPrompt =
    "You maintain a personal knowledge wiki built from one person's voice transcripts "
    "(dictations and meetings). You receive the wiki's current page catalog and one day's "
    "raw transcript material. Decide how to integrate this day into the wiki. Tend it like "
    "a garden: most days should update a few existing pages; create new pages only for "
    "genuinely recurring or significant topics: projects the person works on, concepts "
    "they think about, people they mention repeatedly, habits, goals, ideas.\n\n"
    "Respond with ONLY a JSON object:\n"
    "{\"read_slugs\": [\"existing page slugs worth reading before writing, at most 8\"], "
    "\"new_pages\": [{\"slug\": \"kebab-case\", \"title\": \"Page title\", "
    "\"type\": \"concept|project|person|habit|idea\"}], \"skip\": false}\n\n"
    "Set skip to true, with empty arrays, only when the day holds nothing worth keeping "
    "(pure test phrases, gibberish).";

// The limits here are requests to the model. The code applies its own: clean_tags keeps up to six
// tags where the text asks for 2 to 5, and the summary is cut by bytes, not words.
constexpr std::string_view kWritePrompt =
    "You maintain a personal knowledge wiki built from one person's voice transcripts "
    "(dictations and meetings). You receive the wiki catalog, the full content of the "
    "pages chosen for updating, and one day's transcript material. Write or rewrite pages "
    "so that the wiki absorbs what this day revealed.\n\n"
    "Rules:\n"
    "- Every page is timeless and cumulative: merge new information into what the page "
    "already says. No diary entries about the day. When a view changes, record the change "
    "as an evolution (what was leaned towards earlier, and what now).\n"
    "- Cross-link generously with [[slug]] links, only to slugs that exist in the catalog "
    "or that you write in this same answer. Weave the links of all related pages into "
    "each body: a page about a project links its people, tools and related ideas. Aim for "
    "2 to 4 links per page once the wiki has enough pages.\n"
    "- A page body has 80 to 350 words. Markdown is allowed: ## headings, bullet lists, "
    "bold text.\n"
    "- Write in the language the person speaks in the transcripts (mostly Lithuanian "
    "material gives Lithuanian pages).\n"
    "- tags: 2 to 5 lower-case topic words per page.\n"
    "- summary: one line of under 15 words, in the same language.\n"
    "- No facts that are not present in the material or in the existing pages.\n\n"
    "Respond with ONLY a JSON object:\n"
    "{\"pages\": [{\"slug\": \"kebab-case\", \"title\": \"Page title\", "
    "\"type\": \"concept|project|person|habit|idea\", \"tags\": [\"topic\"], "
    "\"summary\": \"One line\", \"body\": \"Markdown with [[links]]\"}], "
    "\"log_entry\": \"One sentence on what this day added to the wiki, in the same "
    "language.\"}";

constexpr std::string_view kSkipLogEntry = "skipped — nothing worth keeping";

// Separators go only between items, so an empty list gives an empty string; ingest_day relies on
// this to put "(none)" for no planned pages.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Makes a title from a slug: "voice-notes" becomes "voice notes".
std::string dashes_to_spaces(std::string s) {
  std::replace(s.begin(), s.end(), '-', ' ');
  return s;
}

Status mark(const std::filesystem::path& wiki_dir, std::string_view day, const IngestEnv& env) {
  return mark_day_processed(wiki_dir, day, static_cast<std::uint64_t>(env.unix_ms()));
}

// "- [[slug]] (kind) tags: a,b — summary" per page, in order.
std::vector<std::string> catalog_lines(const std::vector<records::WikiPage>& pages) {
  std::vector<std::string> lines;
  lines.reserve(pages.size());
  for (const auto& p : pages) {
    lines.push_back(
        fmt::format("- [[{}]] ({}) tags: {} — {}", p.slug, p.kind, joined(p.tags, ","), p.summary));
  }
  return lines;
}

// The catalog lines joined by line feeds, or kEmptyCatalog for no pages.
std::string render_wiki_catalog(const std::vector<records::WikiPage>& pages) {
  if (pages.empty()) return std::string(kEmptyCatalog);
  return joined(catalog_lines(pages), "\n");
}

// "[[<normalised slug>]]" per planned page.
std::vector<std::string> slug_links(const std::vector<records::PlannedPage>& planned) {
  std::vector<std::string> links;
  links.reserve(planned.size());
  // Normalised in the same way as the slugs of written pages, so a link the model copies from here
  // matches the slug its page is stored under.
  for (const auto& p : planned) links.push_back(fmt::format("[[{}]]", normalize_slug(p.slug)));
  return links;
}

// The pages by slug, borrowed from `pages`.
std::unordered_map<std::string_view, const records::WikiPage*> pages_by_slug(
    const std::vector<records::WikiPage>& pages) {
  // Keys and pointers both refer into `pages`, which must outlive the map and stay unchanged.
  std::unordered_map<std::string_view, const records::WikiPage*> map;
  map.reserve(pages.size());
  for (const auto& p : pages) map.insert_or_assign(std::string_view(p.slug), &p);
  return map;
}

}  // namespace

std::string_view wiki_plan_prompt() { return kPlanPrompt; }
std::string_view wiki_write_prompt() { return kWritePrompt; }

std::string truncate_with_marker(std::string_view text, std::size_t limit) {
  // The limit applies to the text alone and the marker comes on top. With limit 200 and a two-byte
  // character starting at byte 199, 201 bytes are kept before the marker.
  if (text.size() <= limit) return std::string(text);
  // The character that straddles the limit stays whole.
  std::string out(text.substr(0, text::boundary_at_or_after(text, limit)));
  out += kTruncationMarker;
  return out;
}

std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    std::string_view t = text::trim_view(tag);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    std::string lower = text::to_lower(t);
    // A tag of nothing but "#" is empty by now. It is dropped before the count, so it takes none
    // of the six places. Repeated tags are kept.
    if (lower.empty()) continue;
    out.push_back(std::move(lower));
    if (out.size() == kTagLimit) break;
  }
  return out;
}

Result<std::string> ingest_day(const std::filesystem::path& wiki_dir, std::string_view token,
                               std::string_view day, std::string_view material,
                               const IngestEnv& env) {
  // Counts the whole material, before any cut: 39 words are skipped, 40 go to the model. The day
  // is marked all the same, or it would stay pending.
  if (text::word_count(material) < kMaterialWordMinimum) {
    if (Status marked = mark(wiki_dir, day, env); !marked) return marked.error();
    return std::string(kTooLittle);
  }
  // The cut loses the end of the text, which is where day_context_text puts the meeting notes.
  // Both model calls get this same shortened text.
  const std::string material_text = truncate_with_marker(material, kMaterialLimit);
  // Read once, before the model calls, and kept to the end. With a fresh listing after them, a
  // page the user deleted meanwhile would look new and be created again.
  const std::vector<records::WikiPage> snapshot = list_wiki_pages(wiki_dir);
  const std::string catalog = render_wiki_catalog(snapshot);

  // Plan.
  const std::string plan_message =
      fmt::format("WIKI CATALOG:\n{}\n\nDAY {} MATERIAL:\n{}", catalog, day, material_text);
  auto plan_answer =
      wiki_llm_call(env.backend, token, kPlanPrompt, plan_message, kPlanMaxTokens, env.sleep);
  // Nothing has been written up to the end of the plan's parsing, so an error here leaves the wiki
  // as it was and the day pending.
  if (!plan_answer.ok()) return plan_answer.error();
  auto plan = read_plan_response(*plan_answer);
  if (!plan.ok()) return error(fmt::format("wiki plan parse: {}", plan.error_text()));

  if (plan->skip) {
    if (Status marked = mark(wiki_dir, day, env); !marked) return marked.error();
    if (Status logged = append_wiki_log(wiki_dir, day, kSkipLogEntry); !logged) {
      return logged.error();
    }
    return std::string(kNothingWorthKeeping);
  }

  // The pages the model wants to see before writing.
  const auto by_slug = pages_by_slug(snapshot);
  std::string blocks;
  // The cap counts slugs looked at, not pages found: of ten slugs with two unknown among the first
  // eight, six pages are shown.
  const std::size_t looked_at = std::min(plan->read_slugs.size(), kReadSlugLimit);
  for (std::size_t i = 0; i < looked_at; ++i) {
    const auto found = by_slug.find(normalize_slug(plan->read_slugs[i]));
    if (found == by_slug.end()) continue;
    const records::WikiPage& p = *found->second;
    blocks +=
        fmt::format("=== PAGE [[{}]] (title: {}, type: {}, tags: {}) ===\n{}\n\n", p.slug, p.title,
                    p.kind, joined(p.tags, ","), truncate_with_marker(p.body, kPageBodyLimit));
  }
  if (blocks.empty()) blocks = "(no existing pages selected)";
  // The planned pages are only a hint in the next message; the written pages are not compared with
  // them.
  std::string planned = joined(slug_links(plan->new_pages), ", ");
  if (planned.empty()) planned = "(none)";

  // Write.
  const std::string write_message = fmt::format(
      "WIKI CATALOG:\n{}\n\nPAGES TO UPDATE (current content):\n{}\nNEW PAGES PLANNED: "
      "{}\n\nDAY {} MATERIAL:\n{}",
      catalog, blocks, planned, day, material_text);
  auto write_answer =
      wiki_llm_call(env.backend, token, kWritePrompt, write_message, kWriteMaxTokens, env.sleep);
  if (!write_answer.ok()) return write_answer.error();
  auto written = read_write_response(*write_answer);
  if (!written.ok()) return error(fmt::format("wiki write parse: {}", written.error_text()));
  // A day with nothing to keep is meant to be skipped in the plan. An empty answer at this stage
  // is therefore an error, and the day is not marked.
  if (written->pages.empty()) return error("wiki write returned no pages");

  // Pages are stored one at a time without roll-back: an error at the third leaves the first two
  // in place and the day pending.
  std::size_t n = 0;
  std::unordered_set<std::string> written_slugs;
  const std::size_t taken = std::min(written->pages.size(), kWrittenPageLimit);
  for (std::size_t i = 0; i < taken; ++i) {
    const records::WrittenPage& entry = written->pages[i];
    records::WikiPage page;
    page.slug = normalize_slug(entry.slug);
    page.body = text::trim(entry.body);
    // Skipped so that an empty answer cannot wipe the text of an existing page. The entry still
    // uses one of the twelve places.
    if (page.body.empty()) continue;
    const auto old = by_slug.find(page.slug);
    // Sources come from the snapshot, not from the model, so earlier days are kept. The search
    // below keeps a day that is ingested again from being listed twice.
    if (old != by_slug.end()) page.sources = old->second->sources;
    if (std::find(page.sources.begin(), page.sources.end(), day) == page.sources.end()) {
      page.sources.emplace_back(day);
    }
    page.title = text::trim(entry.title);
    if (page.title.empty()) page.title = dashes_to_spaces(page.slug);
    page.kind = text::trim(entry.type);
    if (page.kind.empty()) page.kind = "concept";
    page.tags = clean_tags(entry.tags);
    page.summary = truncate_with_marker(text::trim(entry.summary), kSummaryLimit);
    // The day of the material, not the date on which the ingest runs.
    page.updated = day;
    // The user may have deleted a page while the model wrote: one this run has seen (in
    // the snapshot, or written by an earlier entry) is only rewritten while it is still
    // there. A page new to the run is created.
    if (old != by_slug.end() || written_slugs.contains(page.slug)) {
      auto updated = update_wiki_page(wiki_dir, page);
      if (!updated) return updated.error();
      // The page is gone, so it is left out of the count as well.
      if (!*updated) continue;
    } else if (Status stored = write_wiki_page(wiki_dir, page); !stored) {
      return stored.error();
    }
    // The snapshot does not know pages created in this loop; remembering the slug sends a second
    // entry for the same page down the update path.
    written_slugs.insert(page.slug);
    ++n;
  }

  std::string log_text = text::trim(written->log_entry);
  if (log_text.empty()) log_text = fmt::format("updated {} pages", n);
  // Logged before the mark: if this fails, the day stays pending although its pages are stored,
  // and a later run works on top of them.
  if (Status logged = append_wiki_log(wiki_dir, day, log_text); !logged) return logged.error();
  if (Status marked = mark(wiki_dir, day, env); !marked) return marked.error();
  // When every entry was passed over this reads "updated 0 pages", which is still a success with
  // the day marked.
  return fmt::format("updated {} pages", n);
}

}  // namespace quorbel::wiki
