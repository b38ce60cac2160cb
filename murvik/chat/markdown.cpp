/*
 * Turns Markdown into HTML with cmark-gfm. md_to_html first sees to it that the extensions are
 * registered, then passes the text through md_with_block_breaks, so that a list or table under a
 * text line is parsed as its own block, and then parses and renders the result with one shared
 * option set.
 */
#include "murvik/chat/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/regex.h"
#include "core/text.h"

namespace murvik {

namespace {

const core::Regex& md_fence() {
  static const core::Regex re{std::string(MD_FENCE_PATTERN)};
  return re;
}

const core::Regex& md_block_start() {
  static const core::Regex re{std::string(MD_BLOCK_START_PATTERN)};
  return re;
}

// Without CMARK_OPT_UNSAFE the renderer writes raw HTML as a comment and drops
// javascript: and similar link targets; tagfilter is a second guard on the same path.
constexpr const char* kExtensions[] = {"table", "strikethrough", "autolink", "tagfilter"};
constexpr int kOptions = CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES;

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

}  // namespace

void md_renderer_init() {
  static std::once_flag once;
  // If the lambda throws, call_once leaves the flag unset, so the next call tries the registration
  // again.
  std::call_once(once, [] {
    cmark_gfm_core_extensions_ensure_registered();
    for (const char* name : kExtensions)
      if (!cmark_find_syntax_extension(name))
        throw std::runtime_error(std::string("Markdown renderer lacks the extension ") + name);
    md_fence();
    md_block_start();
  });
}

std::string md_with_block_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool fenced = false;
  std::string_view prev;
  size_t pos = 0;
  bool first = true;
  while (true) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!first) out += '\n';
    first = false;
    // Tested first, so a fence line flips the state and gets no blank line before it.
    if (md_fence().match(line)) {
      fenced = !fenced;
    } else if (!fenced && !core::text::strip(prev).empty() && md_block_start().match(line) &&
               !md_block_start().match(prev)) {
      // In "Items:\n- one\n- two" only the first bullet gets a break: the second follows a line
      // that is itself an opener, so the list stays together.
      out += '\n';
    }
    out += line;
    prev = line;
    // A text ending in "\n" has an empty last line, which keeps its final newline.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

std::string md_to_html(std::string_view text) {
  md_renderer_init();
  std::string source = md_with_block_breaks(text);
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
  if (!parser) throw std::bad_alloc();
  for (const char* name : kExtensions)
    cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
  cmark_parser_feed(parser.get(), source.data(), source.size());
  std::unique_ptr<cmark_node, NodeFree> doc(cmark_parser_finish(parser.get()));
  if (!doc) throw std::bad_alloc();
  // The extension list belongs to the parser, so the parser must outlive this call.
  char* html = cmark_render_html(doc.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  if (!html) throw std::bad_alloc();
  std::string result(html);
  cmark_get_default_mem_allocator()->free(html);
  return result;
}

}  // namespace murvik
